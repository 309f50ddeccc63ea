// The one translation unit that compiles stb_image; PNG only, from memory only.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
// stb_image refuses a wider or taller picture, so the RGBA output is at most 16384 * 16384 * 4 =
// 2^30 bytes.
#define STBI_MAX_DIMENSIONS 16384
#include <stb_image.h>

#include <climits>

#include "engine/resources/Resources.h"

namespace engine {

std::optional<Picture> DecodePicture(const std::vector<uint8_t>& bytes, std::string* error) {
  // stb_image takes the length as an int, so a size above INT_MAX would not survive the cast
  // below.
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) {
    if (error) *error = bytes.empty() ? "empty file" : "file too large";
    return std::nullopt;
  }
  int w = 0, h = 0, n = 0;
  // The last argument asks for four channels whatever the file holds; n receives the file's own
  // count, so channels is set to 4 and not to n.
  stbi_uc* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
  if (!data) {
    if (error) *error = stbi_failure_reason() ? stbi_failure_reason() : "cannot decode";
    return std::nullopt;
  }
  Picture p;
  p.width = w;
  p.height = h;
  p.channels = 4;
  p.pixels.assign(data, data + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  stbi_image_free(data);
  return p;
}

}  // namespace engine
