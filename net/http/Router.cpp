/*
 * Matches raw request paths against patterns such as /files/{id}/{path*}, segment by segment. The
 * constructor cuts a pattern into literal, capture and rest segments. Match splits the path the
 * same way and decodes each piece only afterwards, so an encoded slash does not create a new
 * segment.
 */
#include "net/http/Router.h"

#include "net/http/Server.h"

namespace net::http {

// The views point into path, which must outlive them. Empty segments are kept: "/a/" gives "a" and
// "", so it does not match the pattern "/a".
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> out;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(path.substr(start));
      break;
    }
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

RoutePattern::RoutePattern(std::string_view pattern) : text_(pattern) {
  for (std::string_view seg : SplitPath(pattern)) {
    Segment s;
    if (seg.size() >= 2 && seg.front() == '{' && seg.back() == '}') {
      s.capture = true;
      seg = seg.substr(1, seg.size() - 2);
      if (!seg.empty() && seg.back() == '*') {
        s.rest = true;
        seg.remove_suffix(1);
      }
    }
    s.text = std::string(seg);
    segments_.push_back(std::move(s));
  }
}

bool RoutePattern::Match(std::string_view rawPath, std::map<std::string, std::string>& params) const {
  const auto parts = SplitPath(rawPath);
  std::map<std::string, std::string> found;
  std::size_t i = 0;
  for (std::size_t k = 0; k < segments_.size(); ++k) {
    const Segment& s = segments_[k];
    if (s.rest) {
      // A rest segment needs at least one piece; for a/b it captures "a/b".
      if (i >= parts.size()) return false;
      std::string joined;
      for (std::size_t j = i; j < parts.size(); ++j) {
        auto dec = PercentDecode(parts[j]);
        if (!dec) return false;
        if (j > i) joined += '/';
        joined += *dec;
      }
      if (joined.empty()) return false;
      found[s.text] = std::move(joined);
      i = parts.size();
      break;
    }
    if (i >= parts.size()) return false;
    auto dec = PercentDecode(parts[i]);
    if (!dec) return false;
    if (s.capture) {
      if (dec->empty()) return false;
      found[s.text] = std::move(*dec);
    } else if (*dec != s.text) {
      return false;
    }
    ++i;
  }
  if (i != parts.size()) return false;
  // Assigned only on success, so a failed match leaves the caller's map as it was.
  params = std::move(found);
  return true;
}

}  // namespace net::http
