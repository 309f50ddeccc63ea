// The HTTP server's request path: Beast's request parser with the server's limits,
// then our own target handling (percent-decoding, query, route patterns, file
// path checks) and multipart parsing of the body.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "net/http/Multipart.h"
#include "net/http/Router.h"
#include "net/http/Server.h"

namespace bhttp = boost::beast::http;
using namespace net::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const RoutePattern patterns[] = {RoutePattern("/code/{a}/{b}"), RoutePattern("/demos/{f*}"),
                                          RoutePattern("/map/{name}"), RoutePattern("/date")};
  bhttp::request_parser<bhttp::string_body> parser;
  parser.header_limit(16 * 1024);
  parser.body_limit(64 * 1024);
  parser.eager(true);
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(data, size), ec);
  if (ec && ec != bhttp::error::need_more) return 0;
  if (!parser.is_header_done()) return 0;
  auto& req = parser.get();
  const std::string target(req.target().data(), req.target().size());
  const std::size_t qm = target.find('?');
  const std::string rawPath = target.substr(0, qm);
  (void)PercentDecode(rawPath);
  if (qm != std::string::npos) (void)ParseQuery(std::string_view(target).substr(qm + 1));
  for (const auto& p : patterns) {
    std::map<std::string, std::string> params;
    if (p.Match(rawPath, params)) {
      // A capture handed to the file answer: never anything outside the root.
      for (const auto& [k, v] : params) {
        auto r = Response::File("/nonexistent-fuzz-root", v);
        if (r.status != 404) std::abort();
      }
    }
  }
  auto ct = req[bhttp::field::content_type];
  if (auto boundary = MultipartBoundary(std::string_view(ct.data(), ct.size()))) {
    std::string err;
    auto form = ParseMultipart(req.body(), *boundary, &err);
    if (!form && err.empty()) std::abort();
  }
  return 0;
}
