#pragma once
// A blocking HTTP/1.1 client on Beast for the flow tests. (The test binary holds
// the services' HTTP server; it talks to it over a plain socket of its own.)
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <string>
#include <utility>
#include <vector>

namespace server::test {

// A header missing from the answer becomes an empty string, so absent and empty look the same to a
// test.
struct HttpAnswer {
  int status = 0;
  std::string body;
  std::string contentType, location, csp, nosniff;
  bool ok() const { return status >= 200 && status < 300; }
};

inline HttpAnswer HttpCall(std::uint16_t port, const std::string& method, const std::string& target,
                           const std::string& body = {}, const std::string& contentType = {}) {
  namespace beast = boost::beast;
  namespace http = beast::http;
  HttpAnswer out;
  try {
    boost::asio::io_context io;
    boost::asio::ip::tcp::resolver resolver(io);
    beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(10));
    stream.connect(resolver.resolve("127.0.0.1", std::to_string(port)));
    // Any method other than POST or PUT goes out as GET, so passing "DELETE" would send a GET. The
    // 11 is Beast's way to write HTTP/1.1.
    http::request<http::string_body> req(method == "POST"  ? http::verb::post
                                         : method == "PUT" ? http::verb::put
                                                           : http::verb::get,
                                         target, 11);
    req.set(http::field::host, "127.0.0.1");
    if (!contentType.empty()) req.set(http::field::content_type, contentType);
    req.body() = body;
    // Derives Content-Length from the body, so it has to follow the assignment above.
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buf;
    http::response_parser<http::string_body> parser;
    // 64 << 20 is 67108864 bytes; a larger body makes the read throw, and the caller sees status
    // 0.
    parser.body_limit(64u << 20);
    http::read(stream, buf, parser);
    out.status = int(parser.get().result_int());
    out.body = parser.get().body();
    const auto& res = parser.get();
    auto header = [&](auto field) { return std::string(res[field]); };
    out.contentType = header(http::field::content_type);
    out.location = header(http::field::location);
    out.csp = header("Content-Security-Policy");
    out.nosniff = header("X-Content-Type-Options");
  } catch (const std::exception&) {
    out.status = 0;
  }
  return out;
}

// multipart/form-data with text fields and one file field.
inline std::pair<std::string, std::string> Multipart(const std::vector<std::pair<std::string, std::string>>& text,
                                                     const std::string& fileField, const std::string& bytes) {
  // The boundary is fixed, so no part may contain it: a parser would end the part there.
  const std::string b = "skarvflowboundary7f3a";
  std::string body;
  for (const auto& [k, v] : text) body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
  body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + fileField +
          "\"; filename=\"demo.json.gz\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n";
  // The two trailing dashes mark the end of the whole form; without them a parser would wait for
  // another part.
  body += "--" + b + "--\r\n";
  return {body, "multipart/form-data; boundary=" + b};
}

}  // namespace server::test
