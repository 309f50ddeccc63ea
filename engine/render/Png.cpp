// PNG writing with stb_image_write, compiled here privately (static functions).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include <fstream>

#include "engine/core/Log.h"
#include "engine/render/Png.h"
#include "engine/render/Renderer.h"

namespace engine::render {

std::vector<uint8_t> EncodePng(const Picture& p) {
  std::vector<uint8_t> out;
  // The encoder reads width * height * channels bytes without knowing the vector's size, so a
  // short buffer must stop here. The product is taken in size_t because it can exceed an int.
  if (p.width <= 0 || p.height <= 0 || p.channels < 1 || p.channels > 4 ||
      p.pixels.size() < size_t(p.width) * size_t(p.height) * size_t(p.channels))
    return out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        // Appends, so the result is right however many pieces the encoder delivers.
        auto* v = static_cast<std::vector<uint8_t>*>(ctx);
        auto* b = static_cast<uint8_t*>(data);
        v->insert(v->end(), b, b + size);
      },
      &out, p.width, p.height, p.channels, p.pixels.data(), p.width * p.channels);
  return out;
}

bool WritePng(const std::filesystem::path& file, const Picture& picture) {
  auto bytes = EncodePng(picture);
  if (bytes.empty()) {
    Log::Error("PNG: nothing to write to " + file.string());
    return false;
  }
  // Taking the error code keeps a failed folder creation from throwing; it shows up as a failed
  // write below.
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream f(file, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // Covers a failed open as well, since the stream is then already in a failed state.
  if (!f) {
    Log::Error("PNG: could not write " + file.string());
    return false;
  }
  return true;
}

}  // namespace engine::render
