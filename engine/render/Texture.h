#pragma once
// Pictures on the GPU. A Texture2D keeps its decoded picture, so headless runs (and
// tests) can read sizes and pixels; the GPU copy is made on first use by the
// renderer. A RenderTexture is a camera target (the minimap) that widgets can show.
#include <memory>
#include <string>
#include <string_view>

#include "engine/resources/Resources.h"

namespace engine::render {

class Texture {
 public:
  virtual ~Texture() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // GL texture name, made on demand; 0 headless.
  virtual unsigned glName() = 0;
};

class Texture2D : public Texture {
 public:
  explicit Texture2D(Picture picture, std::string name = {});
  ~Texture2D() override;
  // A content picture by name ("art/ranks/rank_3"); cached; nullptr (logged) when absent.
  static std::shared_ptr<Texture2D> Load(std::string_view name);
  static void ClearCache();
  // One opaque white pixel (the default picture of an Image).
  static std::shared_ptr<Texture2D> White();

  int width() const override { return picture_.width; }
  int height() const override { return picture_.height; }
  unsigned glName() override;
  const Picture& picture() const { return picture_; }
  const std::string& name() const { return name_; }
  bool smooth = true;  // linear filtering with mipmaps; false: nearest

 private:
  Picture picture_;
  std::string name_;
  unsigned gl_ = 0;
  int context_ = -1;
};

class RenderTexture : public Texture {
 public:
  RenderTexture(int width, int height);
  ~RenderTexture() override;
  int width() const override { return width_; }
  int height() const override { return height_; }
  unsigned glName() override;  // the colour texture
  // Binds it as the draw target (creating it when needed); false headless.
  bool Bind();
  // How many times a camera has rendered into it (tests read this headless too).
  int renderCount = 0;

 private:
  int width_, height_;
  unsigned fbo_ = 0, color_ = 0, depth_ = 0;
  int context_ = -1;
};

}  // namespace engine::render
