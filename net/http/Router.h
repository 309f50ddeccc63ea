#pragma once
// Path patterns for the HTTP server's routes: "/code/{server}/{room}",
// "/ghostfiles/{id}", "/demos/{file*}". Segments are matched after
// percent-decoding each one on its own, so an encoded "/" never splits a segment.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace net::http {

class RoutePattern {
 public:
  explicit RoutePattern(std::string_view pattern);
  // Matches a raw (still encoded) path; fills params on success. A capture never
  // matches an empty segment; a segment that fails to decode never matches.
  bool Match(std::string_view rawPath, std::map<std::string, std::string>& params) const;
  const std::string& Text() const { return text_; }

 private:
  struct Segment {
    std::string text;  // literal, or capture name
    bool capture = false;
    bool rest = false;
  };
  std::string text_;
  std::vector<Segment> segments_;
};

// Splits "/a/b/" into {"a","b",""} (the leading slash is dropped).
std::vector<std::string_view> SplitPath(std::string_view path);

}  // namespace net::http
