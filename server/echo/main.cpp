// skarv-echo: the Socket.IO conformance server on its own (tests start it).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "server/echo/Echo.h"

int main(int argc, char** argv) {
  int port = 3000;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // A trailing --port without a value fails this test and ends up in the unknown-argument
    // branch.
    if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      // The end check rejects text after the digits, such as "80x". The range is tested on the
      // long, before the cast to int could change the value.
      if (!end || *end != '\0' || v < 0 || v > 65535) {
        std::fprintf(stderr, "skarv-echo: --port needs a number from 0 to 65535\n");
        return 2;
      }
      port = static_cast<int>(v);
    } else if (a == "--help" || a == "-h") {
      std::printf("usage: skarv-echo [--port N]   (default 3000)\n");
      return 0;
    } else {
      std::fprintf(stderr, "skarv-echo: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  return RunEchoServer(port);
}
