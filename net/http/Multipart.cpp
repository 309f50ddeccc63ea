/*
 * Turns a multipart/form-data body into named parts with their bytes. The boundary comes from the
 * Content-Type header through SplitParams, which also takes each part's Content-Disposition apart.
 * ParseMultipart then walks the body from delimiter to delimiter with a single position, pos.
 * Parsing is all or nothing: a malformed spot gives nullopt, and the parts read so far are
 * dropped.
 */
#include "net/http/Multipart.h"

#include <algorithm>
#include <cctype>

#include "net/http/Server.h"

namespace net::http {

namespace {

constexpr std::size_t kMaxParts = 256;

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits `a; b=c; d="e;f"` into (lowercased key, value) pairs; the first item has
// an empty key.
std::vector<std::pair<std::string, std::string>> SplitParams(std::string_view v) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t i = 0;
  bool first = true;
  // With <= even an empty input gives one item, so the result is never empty and callers find the
  // main value in the first pair.
  while (i <= v.size()) {
    // one item up to an unquoted ';'
    bool quoted = false;
    std::size_t eq = std::string_view::npos;
    std::string item;
    for (; i < v.size(); ++i) {
      const char c = v[i];
      if (quoted) {
        // Inside quotes a backslash takes the next character as it is, so an escaped quote does
        // not end the value.
        if (c == '\\' && i + 1 < v.size()) {
          item += v[++i];
          continue;
        }
        if (c == '"') {
          quoted = false;
          continue;
        }
        item += c;
        continue;
      }
      if (c == '"') {
        quoted = true;
        continue;
      }
      if (c == ';') break;
      // eq is a position in item, not in v, because quotes and escapes are not copied. Only the
      // first '=' outside quotes counts: a=b=c gives key a and value b=c.
      if (c == '=' && eq == std::string_view::npos) eq = item.size();
      item += c;
    }
    if (first) {
      out.emplace_back("", std::string(Trim(item)));
      first = false;
    } else if (eq != std::string_view::npos) {
      out.emplace_back(Lower(Trim(std::string_view(item).substr(0, eq))),
                       std::string(Trim(std::string_view(item).substr(eq + 1))));
    } else if (!Trim(item).empty()) {
      out.emplace_back(Lower(Trim(item)), "");
    }
    ++i;
  }
  return out;
}

bool Fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

}  // namespace

const MultipartPart* MultipartForm::Find(std::string_view name) const {
  for (const auto& p : parts) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

std::optional<std::string> MultipartBoundary(std::string_view contentType) {
  const auto params = SplitParams(contentType);
  if (params.empty() || Lower(params[0].second) != "multipart/form-data") return std::nullopt;
  for (const auto& [k, v] : params) {
    if (k == "boundary") {
      // An empty boundary would reduce the delimiter to a bare "--".
      if (v.empty() || v.size() > 200) return std::nullopt;
      return v;
    }
  }
  return std::nullopt;
}

std::optional<MultipartForm> ParseMultipart(std::string_view body, std::string_view boundary, std::string* error) {
  if (boundary.empty()) {
    Fail(error, "multipart: empty boundary");
    return std::nullopt;
  }
  const std::string delim = "--" + std::string(boundary);
  // The line break before a delimiter belongs to the delimiter, not to the part's data. Boundary X
  // gives delim "--X" and sep "\r\n--X"; only a delimiter at the very start of the body may lack
  // the line break.
  const std::string sep = "\r\n" + delim;
  MultipartForm form;
  std::size_t pos;
  if (body.substr(0, delim.size()) == delim) {
    pos = delim.size();
  } else {
    const std::size_t first = body.find(sep);
    if (first == std::string_view::npos) {
      Fail(error, "multipart: no boundary in body");
      return std::nullopt;
    }
    // Text before the first delimiter is skipped.
    pos = first + sep.size();
  }
  while (true) {
    // pos is never beyond the end of the body, so substr cannot throw; at the end it gives an
    // empty view, which fails the line break check below. Whatever follows the closing delimiter
    // is ignored.
    if (body.substr(pos, 2) == "--") return form;  // closing delimiter
    // transport padding after the delimiter, then CRLF
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
    if (body.substr(pos, 2) != "\r\n") {
      Fail(error, "multipart: malformed delimiter line");
      return std::nullopt;
    }
    pos += 2;
    if (form.parts.size() >= kMaxParts) {
      Fail(error, "multipart: too many parts");
      return std::nullopt;
    }
    MultipartPart part;
    bool haveDisposition = false;
    // headers
    while (true) {
      const std::size_t eol = body.find("\r\n", pos);
      if (eol == std::string_view::npos) {
        Fail(error, "multipart: unterminated part headers");
        return std::nullopt;
      }
      const std::string_view line = body.substr(pos, eol - pos);
      pos = eol + 2;
      // An empty line ends the headers, and pos already stands on the first data byte.
      if (line.empty()) break;
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) {
        Fail(error, "multipart: malformed part header");
        return std::nullopt;
      }
      const std::string name = Lower(Trim(line.substr(0, colon)));
      const std::string_view value = Trim(line.substr(colon + 1));
      if (name == "content-disposition") {
        const auto params = SplitParams(value);
        if (params.empty() || Lower(params[0].second) != "form-data") {
          Fail(error, "multipart: part is not form-data");
          return std::nullopt;
        }
        for (const auto& [k, v] : params) {
          if (k == "name") {
            part.name = v;
            // The parameter only has to be present, so an empty name is accepted. When it is
            // repeated, the last one wins.
            haveDisposition = true;
          } else if (k == "filename") {
            part.filename = v;
          }
        }
      } else if (name == "content-type") {
        part.contentType = std::string(value);
      }
    }
    if (!haveDisposition) {
      Fail(error, "multipart: part without a name");
      return std::nullopt;
    }
    // An empty part still needs this separator after its blank line. The data must not contain the
    // separator, as the first match ends the part.
    const std::size_t end = body.find(sep, pos);
    if (end == std::string_view::npos) {
      Fail(error, "multipart: unterminated part");
      return std::nullopt;
    }
    part.data = std::string(body.substr(pos, end - pos));
    form.parts.push_back(std::move(part));
    pos = end + sep.size();
  }
}

std::optional<MultipartForm> ParseMultipart(const Request& request, std::string* error) {
  auto boundary = MultipartBoundary(request.Header("Content-Type"));
  if (!boundary) {
    Fail(error, "multipart: not a multipart/form-data request");
    return std::nullopt;
  }
  return ParseMultipart(request.body, *boundary, error);
}

}  // namespace net::http
