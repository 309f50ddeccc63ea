/*
 * Answers one upload route by parsing the multipart form and reporting what it found as JSON, so
 * that a test can compare it with what was sent.
 */
#include "tests/net/http_client/UploadServer.h"

#include <nlohmann/json.hpp>

#include "net/http/Multipart.h"
#include "net/http/Server.h"

namespace skarv::test {

namespace {
class Impl : public UploadServer {
 public:
  Impl() {
    net::http::ServerOptions o;
    o.address = "127.0.0.1";
    server_ = std::make_unique<net::http::Server>(o);
    server_->Post("/upload", [](const net::http::Request& r) {
      std::string err;
      auto form = net::http::ParseMultipart(r, &err);
      if (!form) return net::http::Response::Error(400, err);
      // Started as objects because a default JSON value is null, and a form without files should
      // still answer {}.
      nlohmann::ordered_json fields = nlohmann::ordered_json::object(), files = nlohmann::ordered_json::object();
      for (const auto& p : form->parts) {
        // The presence of a filename decides between file and text field; a repeated name
        // overwrites the earlier entry.
        if (!p.filename) {
          fields[p.name] = p.data;
          continue;
        }
        unsigned long sum = 0;
        for (unsigned char c : p.data) sum += c;
        files[p.name] = {{"filename", *p.filename}, {"type", p.contentType}, {"size", p.data.size()}, {"sum", sum}};
      }
      return net::http::Response::Json({{"fields", fields}, {"files", files}});
    });
    server_->Start();
  }
  std::uint16_t Port() const override { return server_->Port(); }

 private:
  std::unique_ptr<net::http::Server> server_;
};
}  // namespace

std::unique_ptr<UploadServer> UploadServer::Start() { return std::make_unique<Impl>(); }

}  // namespace skarv::test
