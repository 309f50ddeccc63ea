// Test helper: pref_writer <store file> <first index>
// Writes "k<i>" = i and "s<i>" = a text of varying length for i = first, first+1, ...
// and prints i on stdout once both writes returned. Runs until it is killed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/Log.h"
#include "engine/platform/PrefStore.h"
#include "tests/engine/platform/PrefWriterText.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pref_writer <store file> <first index>\n");
    return 2;
  }
  engine::Log::SetConsole(false);
  engine::PrefStore store(argv[1]);
  if (!store.Persistent()) return 3;
  const int first = std::atoi(argv[2]);
  for (int i = first; i < first + 10'000'000; ++i) {
    const std::string n = std::to_string(i);
    store.SetInt("k" + n, i);
    store.SetString("s" + n, PrefWriterText(i));
    const std::string line = n + "\n";
    if (write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 4;
  }
  return 0;
}
