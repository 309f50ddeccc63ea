/*
 * Turns decoded pictures into GL textures and sets up offscreen framebuffers, both on first
 * request. Each object remembers the renderer's context generation its GL names were made under;
 * when that number differs, the names are dropped and made again from the picture or size kept on
 * the CPU. Destructors pass names and generation on to the release helpers instead of calling GL
 * here.
 */
#include "engine/render/Texture.h"

#include <epoxy/gl.h>

#include <map>

#include "engine/render/GpuGarbage.h"
#include "engine/render/Renderer.h"

namespace engine::render {
namespace {
// Weak pointers keep the cache from holding textures alive; an expired entry stays until its name
// loads again or the cache is cleared. std::less<> lets find() take a string_view without building
// a string.
std::map<std::string, std::weak_ptr<Texture2D>, std::less<>>& Cache() {
  static std::map<std::string, std::weak_ptr<Texture2D>, std::less<>> c;
  return c;
}
}  // namespace

Texture2D::Texture2D(Picture picture, std::string name) : picture_(std::move(picture)), name_(std::move(name)) {
  if (picture_.channels != 4 || picture_.pixels.size() != size_t(picture_.width) * size_t(picture_.height) * 4) {
    // Keep the invariant the GL upload relies on: RGBA, tightly packed.
    picture_ = Picture{1, 1, 4, {255, 0, 255, 255}};
  }
}

Texture2D::~Texture2D() { detail::ReleaseTextureName(gl_, context_); }

std::shared_ptr<Texture2D> Texture2D::Load(std::string_view name) {
  auto& c = Cache();
  if (auto it = c.find(name); it != c.end())
    if (auto t = it->second.lock()) return t;
  auto pic = Resources::LoadPicture(name);
  // A failure isn't cached, so the next call tries again.
  if (!pic) return nullptr;
  auto t = std::make_shared<Texture2D>(std::move(*pic), std::string(name));
  c[std::string(name)] = t;
  return t;
}

void Texture2D::ClearCache() { Cache().clear(); }

std::shared_ptr<Texture2D> Texture2D::White() {
  static auto w = std::make_shared<Texture2D>(Picture{1, 1, 4, {255, 255, 255, 255}}, "white");
  return w;
}

unsigned Texture2D::glName() {
  if (!Renderer::Get().initialized()) return 0;
  if (context_ != Renderer::Get().contextGeneration()) gl_ = 0;  // made under a gone context
  context_ = Renderer::Get().contextGeneration();
  if (gl_) return gl_;
  glGenTextures(1, &gl_);
  glBindTexture(GL_TEXTURE_2D, gl_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture_.width, picture_.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               picture_.pixels.data());
  // Read only at upload: changing `smooth` later has no effect until the texture is made again.
  if (smooth) {
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  } else {
    // GL's default minifying filter needs mipmaps, which this branch doesn't make; without this
    // line the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  return gl_;
}

RenderTexture::RenderTexture(int w, int h) : width_(std::max(1, w)), height_(std::max(1, h)) {}

RenderTexture::~RenderTexture() {
  detail::ReleaseTextureName(color_, context_);
  detail::ReleaseFramebufferNames(fbo_, depth_, context_);
}

unsigned RenderTexture::glName() {
  if (!Renderer::Get().initialized()) return 0;
  // Creating through Bind() leaves framebuffer 0 bound, not the previous target.
  if ((!color_ || context_ != Renderer::Get().contextGeneration()) && Bind()) glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return color_;
}

bool RenderTexture::Bind() {
  if (!Renderer::Get().initialized()) return false;
  // The three names are made and dropped together, so testing fbo_ alone is enough below.
  if (context_ != Renderer::Get().contextGeneration()) fbo_ = color_ = depth_ = 0;
  context_ = Renderer::Get().contextGeneration();
  if (!fbo_) {
    glGenFramebuffers(1, &fbo_);
    glGenTextures(1, &color_);
    glBindTexture(GL_TEXTURE_2D, color_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width_, height_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
  }
  // Viewport and clearing are left to the caller.
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  return true;
}

}  // namespace engine::render
