#pragma once
// Our own HTTP server (net_http_server) with one upload route, kept behind a tiny
// interface: its Request/Response share short names with the client's, so the two
// never meet in one translation unit, only in one program.
#include <cstdint>
#include <memory>

namespace skarv::test {

class UploadServer {
 public:
  // POST /upload parses the multipart form and answers JSON
  // {fields:{name:value}, files:{name:{filename, type, size, sum}}} (sum = byte sum).
  static std::unique_ptr<UploadServer> Start();
  virtual ~UploadServer() = default;
  virtual std::uint16_t Port() const = 0;
};

}  // namespace skarv::test
