#pragma once
// The upload store: files under <root>/<kind>/ with names the server makes.
// Names from requests are only ever matched against the server's own pattern,
// so no request text reaches a path.
#include <filesystem>
#include <optional>
#include <string>

#include "server/core/Json.h"

namespace server {

class FileStore {
 public:
  explicit FileStore(std::filesystem::path root);

  // Writes bytes under a fresh name "<random><ext>" (atomically: temp file + rename).
  // Returns the name, or nullopt on an I/O error.
  std::optional<std::string> Put(const std::string& kind, const std::string& ext, const std::string& bytes);
  // The path of a stored file when `name` is one of ours and exists.
  std::optional<std::filesystem::path> Find(const std::string& kind, const std::string& name, const std::string& ext) const;
  std::optional<std::string> Read(const std::string& kind, const std::string& name, const std::string& ext) const;
  void Remove(const std::string& kind, const std::string& name, const std::string& ext);

  // True when `name` is <24 of [a-z0-9]><ext>.
  static bool IsOurName(const std::string& name, const std::string& ext);
  const std::filesystem::path& Root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// Gunzips one gzip member, refusing output beyond `maxOut` bytes. nullopt when the
// input is not valid gzip or too large.
std::optional<std::string> Gunzip(const std::string& in, std::size_t maxOut);
std::string Gzip(const std::string& in);

// Checks the JSON inside one gzip member while it inflates, 64 KiB at a time: the
// plain text is never held, so the cost is the inflater's window and the check's
// nesting, however large the member claims to be. Refused when the input is not
// gzip, inflates past `maxOut`, or its JSON breaks `limits` or the shape (an object
// whose `arrayKey` is an array).
struct GzipJsonCheck {
  bool ok = false;
  std::string why;             // empty when ok
  std::size_t inflated = 0;    // plain bytes produced before the verdict
};
GzipJsonCheck CheckGzipJson(const std::string& gz, std::size_t maxOut, const JsonLimits& limits,
                            std::string_view arrayKey);

}  // namespace server
