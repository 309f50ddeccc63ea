/*
 * Draws every frame with OpenGL. Init, called with the context current, links the programs and
 * hooks RenderFrame into the runtime. RenderFrame deletes queued GPU names, draws the cameras that
 * have target textures, fills the shadow map, then draws the screen cameras, straight to the
 * window or into an offscreen target that is copied there, and ends with overlays and screenshots.
 * RenderCamera culls and sorts the mesh renderers and sends them through DrawMesh, which uploads
 * changed meshes on demand. Impl keeps the GL names and per-pass state; a generation number tells
 * names of a gone context from live ones.
 */
#include "engine/render/Renderer.h"

#include <epoxy/gl.h>
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/render/Components.h"
#include "engine/render/GpuGarbage.h"
#include "engine/render/RasterThreads.h"
#include "engine/render/RenderSettings.h"
#include "engine/render/Shaders.h"
#include "engine/render/SkyDome.h"

namespace engine::render {

namespace detail {
namespace {
// One list per kind of object, as each has its own GL delete call. Vertex and index buffers share
// a list.
struct Garbage {
  std::vector<unsigned> vaos, buffers, textures, fbos, rbs;
};
// Never destroyed: textures held by other statics may release names during exit.
Garbage& G() {
  static Garbage* g = new Garbage();
  return *g;
}
// Also false after Shutdown even if the generation still matches, so objects that die late queue
// nothing.
bool Current(int context) {
  return Renderer::Get().initialized() && context == Renderer::Get().contextGeneration();
}
}  // namespace
void ReleaseMeshNames(unsigned vao, unsigned vbo, unsigned ebo, int context) {
  if (!Current(context)) return;
  if (vao) G().vaos.push_back(vao);
  if (vbo) G().buffers.push_back(vbo);
  if (ebo) G().buffers.push_back(ebo);
}
void ReleaseTextureName(unsigned tex, int context) {
  if (tex && Current(context)) G().textures.push_back(tex);
}
void ReleaseFramebufferNames(unsigned fbo, unsigned rb, int context) {
  if (!Current(context)) return;
  if (fbo) G().fbos.push_back(fbo);
  if (rb) G().rbs.push_back(rb);
}
void CollectGpuGarbage() {
  auto& g = G();
  if (!Renderer::Get().initialized()) {
    g = Garbage{};  // the context is gone, and its names with it
    return;
  }
  if (!g.vaos.empty()) glDeleteVertexArrays(GLsizei(g.vaos.size()), g.vaos.data());
  if (!g.buffers.empty()) glDeleteBuffers(GLsizei(g.buffers.size()), g.buffers.data());
  if (!g.textures.empty()) glDeleteTextures(GLsizei(g.textures.size()), g.textures.data());
  if (!g.fbos.empty()) glDeleteFramebuffers(GLsizei(g.fbos.size()), g.fbos.data());
  if (!g.rbs.empty()) glDeleteRenderbuffers(GLsizei(g.rbs.size()), g.rbs.data());
  // Empties the lists, so no name is deleted twice.
  g = Garbage{};
}
}  // namespace detail

namespace {

// Returns 0 on failure and appends the driver's message to log, cut to the size of the buffer.
GLuint Compile(GLenum kind, const char* src, std::string& log) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[2048];
    glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
    log += buf;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

GLuint Link(const char* vs, const char* fs, const char* what) {
  std::string log;
  // Both stages are compiled before the check, so one error message can report problems in both.
  GLuint v = Compile(GL_VERTEX_SHADER, vs, log), f = Compile(GL_FRAGMENT_SHADER, fs, log);
  if (!v || !f) {
    Log::Error(std::string("Renderer: shader ") + what + " does not compile: " + log);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  // GL only marks an attached shader for deletion; it lives on until the program goes, so nobody
  // has to keep these names.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char buf[2048];
    glGetProgramInfoLog(p, sizeof buf, nullptr, buf);
    Log::Error(std::string("Renderer: shader ") + what + " does not link: " + buf);
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

// A linked program with a cache of its uniform locations. A name the program does not have is
// cached as -1, which the glUniform calls silently ignore; this lets one block of code set the
// same uniforms on every lit program.
struct Program {
  GLuint id = 0;
  unsigned stamp = 0;  // the camera pass whose uniforms it holds
  std::map<std::string, GLint, std::less<>> locs;
  GLint operator[](std::string_view name) {
    auto it = locs.find(name);
    if (it != locs.end()) return it->second;
    GLint l = glGetUniformLocation(id, std::string(name).c_str());
    locs.emplace(std::string(name), l);
    return l;
  }
};

// Brings the GPU copy up to date with the mesh, and returns at once when the version matches. Any
// change resends both buffers whole, so a large mesh that is edited each frame is costly.
void EnsureUploaded(const Mesh& m) {
  int ctx = Renderer::Get().contextGeneration();
  if (m.gpu.context != ctx) m.gpu = Mesh::Gpu{0, 0, 0, 0, ctx};  // names of a gone context
  if (m.gpu.vao && m.gpu.version == m.version()) return;
  if (!m.gpu.vao) {
    glGenVertexArrays(1, &m.gpu.vao);
    glGenBuffers(1, &m.gpu.vbo);
    glGenBuffers(1, &m.gpu.ebo);
  }
  // Comes before the buffers are bound, because the vertex array records the index buffer and the
  // attribute layout. Attributes 0, 1 and 2 are position, normal and uv; the vertex shaders must
  // use the same numbers.
  glBindVertexArray(m.gpu.vao);
  glBindBuffer(GL_ARRAY_BUFFER, m.gpu.vbo);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m.vertices.size() * sizeof(Vertex)), m.vertices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.gpu.ebo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.indices.size() * sizeof(uint32_t)), m.indices.data(),
               GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, normal)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, uv)));
  m.gpu.version = m.version();
}

struct Plane4 {
  Vec4 p;
};
// Takes the six clip planes from the matrix. Inside the view -w <= x <= w, so row 3 plus row 0
// gives the left plane and row 3 minus row 0 the right; y and z work alike. glm stores columns,
// hence the transpose to reach the rows.
std::array<Vec4, 6> FrustumPlanes(const Mat4& vp) {
  Mat4 t = glm::transpose(vp);
  std::array<Vec4, 6> pl = {t[3] + t[0], t[3] - t[0], t[3] + t[1], t[3] - t[1], t[3] + t[2], t[3] - t[2]};
  // With a unit normal, the plane equation gives a true distance, which SphereVisible compares
  // with a radius.
  for (auto& p : pl) p /= glm::length(Vec3(p));
  return pl;
}
// s holds the centre and, in w, the radius. With radius 2 a centre 3 behind a plane is rejected,
// one 1 behind is kept. A sphere near a corner of the view may pass although nothing of it shows;
// that costs a draw call but hides nothing.
bool SphereVisible(const std::array<Vec4, 6>& pl, const Vec4& s) {
  for (const auto& p : pl)
    if (glm::dot(Vec3(p), Vec3(s)) + p.w < -s.w) return false;
  return true;
}

// One renderer to draw in the current camera pass. The pointer is borrowed and is meant for that
// pass; the lists are refilled for the next.
struct DrawItem {
  MeshRenderer* r;
  Mat4 model;
  float dist;
};

}  // namespace

struct Renderer::Impl {
  Program litShadowed, litPlain, sky, depth, skyDome;
  // The cheap lit shaders, compiled on first use per material kind (see Shaders.h).
  std::map<int, Program> litCheap;
  // Raised before each camera pass, so the first pass is 1 and a new Program, with stamp 0, counts
  // as not yet set up.
  unsigned camStamp = 0;
  GLuint emptyVao = 0;
  // The low levels' sky: a dome of baked colours and the stars, rebuilt when the look changes.
  std::unique_ptr<SkyNoise> skyNoise;
  std::optional<SkyLook> domeLook;
  GLuint domeVao = 0, domeVbo = 0, domeEbo = 0, sunVao = 0, sunVbo = 0, sunEbo = 0, starVao = 0, starVbo = 0;
  GLsizei domeIndices = 0, sunIndices = 0, starCount = 0;
  // The 3D view below full resolution (render scale), stretched onto the screen.
  GLuint scFbo = 0, scColor = 0, scDepth = 0;
  int scW = 0, scH = 0;
  int passW = 0, passH = 0;  // the screen cameras' target size while it is in use
  // Screen MSAA target.
  GLuint msFbo = 0, msColor = 0, msDepth = 0;
  // What the target was created with; EnsureMsaa rebuilds it when any of these differ.
  int msW = 0, msH = 0, msSamples = 0;
  // Shadow map.
  GLuint shadowFbo = 0, shadowTex = 0;
  int shadowRes = 0;
  Mat4 lightVP{1};
  // Set once the shadow map has been drawn for this frame; RenderCamera falls back to the plain
  // program while it is false.
  bool shadowReady = false;
  int maxSamples = 0;
  std::vector<std::pair<int, std::function<void()>>> overlays;
  int nextOverlay = 1;
  std::vector<std::filesystem::path> pendingShots;
  std::vector<DrawItem> opaque, transparent;

  // Rebuilds the target when size or sample count changes. The framebuffer ends up bound only when
  // it was rebuilt, so the caller has to bind it either way.
  void EnsureMsaa(int w, int h, int samples) {
    if (msFbo && msW == w && msH == h && msSamples == samples) return;
    if (msFbo) {
      glDeleteFramebuffers(1, &msFbo);
      glDeleteRenderbuffers(1, &msColor);
      glDeleteRenderbuffers(1, &msDepth);
    }
    glGenFramebuffers(1, &msFbo);
    glGenRenderbuffers(1, &msColor);
    glGenRenderbuffers(1, &msDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, msColor);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, msDepth);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, msFbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msColor);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, msDepth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      Log::Warning("Renderer: multisampled target incomplete; drawing without anti-aliasing");
    msW = w;
    msH = h;
    msSamples = samples;
  }

  // Key: pattern | has texture << 2 | fog mode << 3.
  Program& LitCheap(int key) {
    // Checker (2) with a texture and fog mode 3 has key 2 + 4 + 24 = 30, which unpacks to 30 & 3 =
    // 2, (30 >> 2) & 1 = 1 and 30 >> 3 = 3. Each becomes a #define, so the choice is made when
    // compiling and not per pixel.
    auto [it, made] = litCheap.try_emplace(key);
    if (made) {
      std::string fs = "#version 330 core\n#define PATTERN " + std::to_string(key & 3) + "\n#define TEX " +
                       std::to_string((key >> 2) & 1) + "\n#define FOG " + std::to_string(key >> 3) + "\n" +
                       shaders::kLitCheapFs;
      it->second.id = Link(shaders::kLitCheapVs, fs.c_str(), "lit (cheap)");
    }
    // A variant that failed stays in the map with id 0: it is not compiled again each frame, and
    // the plain lit program takes its place.
    return it->second.id ? it->second : litPlain;
  }
  void EnsureSkyDome(const SkyLook& look) {
    // Building the dome is the slow part, so it is done again only when something that affects its
    // colours has changed.
    if (domeLook && *domeLook == look) return;
    if (!skyNoise) skyNoise = std::make_unique<SkyNoise>();
    SkyDomeMesh m = BuildSkyDome(look, *skyNoise);
    if (!domeVao) {
      for (GLuint* vao : {&domeVao, &sunVao, &starVao}) glGenVertexArrays(1, vao);
      for (GLuint* buf : {&domeVbo, &domeEbo, &sunVbo, &sunEbo, &starVbo}) glGenBuffers(1, buf);
    }
    auto upload = [](GLuint vao, GLuint vbo, const std::vector<SkyVertex>& v) {
      glBindVertexArray(vao);
      glBindBuffer(GL_ARRAY_BUFFER, vbo);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(SkyVertex)), v.data(), GL_STATIC_DRAW);
      glEnableVertexAttribArray(0);
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(SkyVertex), reinterpret_cast<void*>(offsetof(SkyVertex, dir)));
      glEnableVertexAttribArray(1);
      glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(SkyVertex),
                            reinterpret_cast<void*>(offsetof(SkyVertex, colour)));
    };
    auto uploadIndices = [](GLuint ebo, const std::vector<uint16_t>& idx) {
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);  // kept by the vertex array bound just before
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(uint16_t)), idx.data(), GL_STATIC_DRAW);
    };
    // Each upload leaves its vertex array bound, and uploadIndices depends on that, so the pairs
    // must stay in this order. The stars are drawn as points and need no indices.
    upload(domeVao, domeVbo, m.vertices);
    uploadIndices(domeEbo, m.indices);
    upload(sunVao, sunVbo, m.sun);
    uploadIndices(sunEbo, m.sunIndices);
    upload(starVao, starVbo, m.stars);
    // Unbinding keeps a later index buffer binding from being recorded in the stars' vertex array.
    glBindVertexArray(0);
    domeIndices = GLsizei(m.indices.size());
    sunIndices = GLsizei(m.sunIndices.size());
    starCount = GLsizei(m.stars.size());
    domeLook = look;
  }

  // Works like EnsureMsaa, with one sample per pixel. Renderbuffers are enough because the picture
  // is only copied to the window, not read by a shader.
  void EnsureScaled(int w, int h) {
    if (scFbo && scW == w && scH == h) return;
    if (scFbo) {
      glDeleteFramebuffers(1, &scFbo);
      glDeleteRenderbuffers(1, &scColor);
      glDeleteRenderbuffers(1, &scDepth);
    }
    glGenFramebuffers(1, &scFbo);
    glGenRenderbuffers(1, &scColor);
    glGenRenderbuffers(1, &scDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, scColor);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, scDepth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, scFbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, scColor);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, scDepth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      Log::Warning("Renderer: render-scale target incomplete");
    scW = w;
    scH = h;
  }

  void EnsureShadowMap(int res) {
    if (shadowFbo && shadowRes == res) return;
    if (shadowFbo) {
      glDeleteFramebuffers(1, &shadowFbo);
      glDeleteTextures(1, &shadowTex);
    }
    glGenFramebuffers(1, &shadowFbo);
    glGenTextures(1, &shadowTex);
    glBindTexture(GL_TEXTURE_2D, shadowTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, res, res, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // With compare mode on, a lookup answers whether the given depth is less than or equal to the
    // stored one, instead of returning the stored depth.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTex, 0);
    // There is no colour attachment; without these two calls the framebuffer would count as
    // incomplete.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    shadowRes = res;
  }
};

Renderer& Renderer::Get() {
  static Renderer r;
  return r;
}

// Does nothing when already initialised. If a program fails to link it returns false before the
// hook is added, so no frames are drawn.
bool Renderer::Init() {
  if (initialized_) return true;
  if (!impl_) impl_ = new Impl();  // overlays may have been added before
  // The #version line has to come first in a shader, so the SHADOWS switch is placed between it
  // and the shared source.
  std::string withShadows = std::string("#version 330 core\n#define SHADOWS 1\n") + shaders::kLitFs;
  std::string without = std::string("#version 330 core\n#define SHADOWS 0\n") + shaders::kLitFs;
  impl_->litShadowed.id = Link(shaders::kLitVs, withShadows.c_str(), "lit");
  impl_->litPlain.id = Link(shaders::kLitVs, without.c_str(), "lit (no shadows)");
  impl_->sky.id = Link(shaders::kSkyVs, shaders::kSkyFs, "sky");
  impl_->depth.id = Link(shaders::kDepthVs, shaders::kDepthFs, "depth");
  impl_->skyDome.id = Link(shaders::kSkyDomeVs, shaders::kSkyDomeFs, "sky dome");
  if (!impl_->litShadowed.id || !impl_->litPlain.id || !impl_->sky.id || !impl_->depth.id || !impl_->skyDome.id)
    return false;
  // The core profile refuses to draw without a vertex array, even for the sky triangle that reads
  // no vertex data.
  glGenVertexArrays(1, &impl_->emptyVao);
  glGetIntegerv(GL_MAX_SAMPLES, &impl_->maxSamples);
  if (std::string cores = PlaceRasterThreads(); !cores.empty())
    Log::Info("Renderer: software rasteriser threads on cores " + cores);
  initialized_ = true;
  // Meshes that still hold names from an earlier context see a different number and upload
  // themselves again.
  ++generation_;
  hookId_ = Runtime::Get().AddRenderHook([] { Renderer::Get().RenderFrame(); });
  return true;
}

void Renderer::Shutdown() {
  if (!initialized_) return;
  // The hook goes first, so no frame can start while the GL objects are being deleted.
  Runtime::Get().RemoveHook(hookId_);
  // Must run while initialized_ is still true; afterwards CollectGpuGarbage would drop the names
  // without deleting them.
  detail::CollectGpuGarbage();
  glDeleteProgram(impl_->litShadowed.id);
  glDeleteProgram(impl_->litPlain.id);
  glDeleteProgram(impl_->sky.id);
  glDeleteProgram(impl_->depth.id);
  // Variants that failed have id 0, which glDeleteProgram ignores.
  for (auto& [key, prog] : impl_->litCheap) glDeleteProgram(prog.id);
  glDeleteProgram(impl_->skyDome.id);
  if (impl_->domeVao) {
    GLuint vaos[] = {impl_->domeVao, impl_->sunVao, impl_->starVao};
    GLuint bufs[] = {impl_->domeVbo, impl_->domeEbo, impl_->sunVbo, impl_->sunEbo, impl_->starVbo};
    glDeleteVertexArrays(3, vaos);
    glDeleteBuffers(5, bufs);
  }
  if (impl_->scFbo) {
    glDeleteFramebuffers(1, &impl_->scFbo);
    glDeleteRenderbuffers(1, &impl_->scColor);
    glDeleteRenderbuffers(1, &impl_->scDepth);
  }
  if (impl_->msFbo) {
    glDeleteFramebuffers(1, &impl_->msFbo);
    glDeleteRenderbuffers(1, &impl_->msColor);
    glDeleteRenderbuffers(1, &impl_->msDepth);
  }
  // Overlays do not depend on the context, so they move to the new Impl. The GL names there start
  // at 0, and the Ensure methods will create their targets again after the next Init.
  auto overlays = std::move(impl_->overlays);
  delete impl_;
  impl_ = new Impl();
  impl_->overlays = std::move(overlays);
  initialized_ = false;
}

int Renderer::AddOverlay(std::function<void()> draw) {
  // Overlays can be registered before Init, which then keeps this Impl.
  if (!impl_) impl_ = new Impl();
  int id = impl_->nextOverlay++;
  impl_->overlays.emplace_back(id, std::move(draw));
  return id;
}

void Renderer::RemoveOverlay(int id) {
  if (impl_) std::erase_if(impl_->overlays, [id](auto& o) { return o.first == id; });
}

namespace {

// Drawn after the opaque meshes, at the far plane with the depth test on, so only
// the pixels that still show sky pay for its shader.
void DrawSky(Renderer::Impl& im, const Mat4& viewProj) {
  auto sky = RenderSettings::skybox ? RenderSettings::skybox : SkyMaterial::Presets()[0];
  auto& p = im.sky;
  glUseProgram(p.id);
  glUniformMatrix4fv(p["uInvViewProj"], 1, GL_FALSE, glm::value_ptr(glm::inverse(viewProj)));
  glUniform3fv(p["uTop"], 1, glm::value_ptr(sky->top));
  glUniform3fv(p["uHorizon"], 1, glm::value_ptr(sky->horizon));
  glUniform3fv(p["uBottom"], 1, glm::value_ptr(sky->bottom));
  // Used when the scene has no sun. A light's forward is the way its rays travel, so the direction
  // toward the sun is the reverse.
  Vec3 toSun(0.3f, 0.6f, 0.7f);
  if (Light* sun = Light::Sun()) toSun = -sun->transform()->forward();
  glUniform3fv(p["uToSun"], 1, glm::value_ptr(math::Normalized(toSun)));
  glUniform3fv(p["uSunColor"], 1, glm::value_ptr(sky->sunColor));
  glUniform1f(p["uSunSize"], sky->sunSize);
  glUniform1f(p["uClouds"], sky->clouds);
  glUniform3fv(p["uCloudColor"], 1, glm::value_ptr(sky->cloudColor));
  glUniform1f(p["uStars"], sky->stars);
  glUniform1f(p["uExposure"], sky->exposure);
  glUniform1i(p["uKind"], int(sky->kind));
  glUniform1i(p["uDetail"], QualitySettings::current().skyDetail ? 1 : 0);
  glUniform1i(p["uFog"], RenderSettings::fog ? 1 : 0);
  glUniform3fv(p["uFogColor"], 1, glm::value_ptr(RenderSettings::fogColor));
  glEnable(GL_DEPTH_TEST);
  // The sky lies at the far plane, the same depth the buffer is cleared to, so GL_LESS would
  // reject all of it.
  glDepthFunc(GL_LEQUAL);
  // The sky leaves the depth buffer alone, so transparent meshes drawn next are tested against the
  // opaque ones only.
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glBindVertexArray(im.emptyVao);
  // No vertex buffer is bound; the vertex shader makes the three corners itself.
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glDepthMask(GL_TRUE);
}

// The low levels' sky, drawn first over the whole view with no depth test (it
// stands in for the colour clear): the dome's baked colours, then added on top the
// sun's patch and the stars, as points about as wide as the per-pixel sky's star cells.
void DrawSkyDome(Renderer::Impl& im, const Mat4& proj, const Mat4& view, int viewportHeight) {
  auto sky = RenderSettings::skybox ? RenderSettings::skybox : SkyMaterial::Presets()[0];
  Vec3 toSun(0.3f, 0.6f, 0.7f);
  if (Light* sun = Light::Sun()) toSun = -sun->transform()->forward();
  // Baked into the dome are the colours, the sun direction and the fog, so drawing needs just a
  // matrix. Cameras in one frame share the same look and do not cause rebuilds.
  im.EnsureSkyDome(SkyLook::Of(*sky, toSun, QualitySettings::current().skyDetail, RenderSettings::fog,
                               RenderSettings::fogColor));
  auto& p = im.skyDome;
  glUseProgram(p.id);
  // Cutting the view down to its 3x3 part removes the camera's position, so the dome turns with
  // the view but stays centred on it.
  const Mat4 rotViewProj = proj * Mat4(glm::mat3(view));
  glUniformMatrix4fv(p["uRotViewProj"], 1, GL_FALSE, glm::value_ptr(rotViewProj));
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glBindVertexArray(im.domeVao);
  glDrawElements(GL_TRIANGLES, im.domeIndices, GL_UNSIGNED_SHORT, nullptr);
  glEnable(GL_BLEND);
  // Pure addition: the sun and the stars brighten the dome's colours and a black vertex changes
  // nothing.
  glBlendFunc(GL_ONE, GL_ONE);
  if (im.sunIndices > 0) {
    glBindVertexArray(im.sunVao);
    glDrawElements(GL_TRIANGLES, im.sunIndices, GL_UNSIGNED_SHORT, nullptr);
  }
  if (im.starCount > 0) {
    // For a perspective view proj[1][1] is 1 / tan(fov / 2). At 1080 pixels and 60 degrees this is
    // 540 * 1.732 = 935 pixels per radian, so the point size is 0.8 / 260 * 935 = 2.9, rounded to
    // 3.
    const float pixelsPerRadian = 0.5f * float(viewportHeight) * proj[1][1];
    glPointSize(std::clamp(std::round(0.8f / 260.0f * pixelsPerRadian), 1.0f, 4.0f));
    glBindVertexArray(im.starVao);
    glDrawArrays(GL_POINTS, 0, im.starCount);
  }
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
}

// Draws one submesh, or the whole index buffer when the mesh has none. A sub beyond the end draws
// the last submesh.
void DrawMesh(const Mesh& mesh, size_t sub) {
  EnsureUploaded(mesh);
  glBindVertexArray(mesh.gpu.vao);
  uint32_t start = 0, count = uint32_t(mesh.indices.size());
  if (!mesh.submeshes.empty()) {
    const auto& s = mesh.submeshes[std::min(sub, mesh.submeshes.size() - 1)];
    start = s.start;
    // Trims the range to the index buffer: with 36 indices, start 30 and count 12 leave 6. The
    // inner min keeps the subtraction from wrapping when start lies past the end; the count is
    // then 0 and nothing is drawn.
    count = std::min<uint32_t>(s.count, uint32_t(mesh.indices.size()) - std::min<uint32_t>(s.start, uint32_t(mesh.indices.size())));
  }
  // With an index buffer bound, the last argument is an offset in bytes, at 4 bytes per index.
  if (count) glDrawElements(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_INT, reinterpret_cast<void*>(uintptr_t(start) * 4));
}

}  // namespace

// Draws one camera into its target texture, or else into whatever framebuffer the caller has
// bound. It culls and sorts first, then draws the opaque meshes, the sky and the transparent
// meshes, except that the cheap sky comes before everything.
void Renderer::RenderCamera(Camera& cam) {
  if (!initialized_) return;
  auto& im = *impl_;
  GLint prevFbo = 0;
  // Remembered because binding a target texture replaces it; put back at the end.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prevFbo);
  int tw = Screen::width, th = Screen::height;
  // While the 3D view is drawn below full resolution, its target is smaller than the window, and a
  // viewport of window size would cut the picture off.
  if (!cam.targetTexture && im.passW > 0) {
    tw = im.passW;
    th = im.passH;
  }
  if (cam.targetTexture) {
    if (!cam.targetTexture->Bind()) return;
    tw = cam.targetTexture->width();
    th = cam.targetTexture->height();
  }
  // The rect is in fractions of the target: (0.5, 0, 0.5, 1) on 1280x720 is the right half, x =
  // 640 and 640x720 in size. At least one pixel is kept, so the aspect ratio below does not divide
  // by zero.
  int vx = int(cam.rect.x * float(tw)), vy = int(cam.rect.y * float(th));
  int vw = std::max(1, int(cam.rect.z * float(tw))), vh = std::max(1, int(cam.rect.w * float(th)));
  glViewport(vx, vy, vw, vh);
  // glClear ignores the viewport but obeys the scissor, so a split-screen camera clears its own
  // part and not its neighbour's.
  glEnable(GL_SCISSOR_TEST);
  glScissor(vx, vy, vw, vh);
  stats_.cameras++;

  Mat4 view = cam.worldToCameraMatrix();
  Mat4 proj = cam.projectionMatrix(float(vw) / float(vh));
  Mat4 vp = proj * view;
  Vec3 camPos = cam.transform()->position();

  switch (cam.clearFlags) {
    case ClearFlags::Skybox:
      // A depth clear has no effect while depth writes are off. Colour is not cleared, as the sky
      // covers whatever the meshes leave open.
      glDepthMask(GL_TRUE);
      glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);  // both at once: the whole buffer, the fast clear
      break;
    case ClearFlags::SolidColor:
      glClearColor(cam.backgroundColor.r, cam.backgroundColor.g, cam.backgroundColor.b, cam.backgroundColor.a);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      break;
    // Keeps the colours already drawn and forgets their depth, so this camera's meshes appear on
    // top.
    case ClearFlags::Depth: glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT); break;
    case ClearFlags::Nothing: break;
  }

  auto planes = FrustumPlanes(vp);
  im.opaque.clear();
  im.transparent.clear();
  MeshRenderer::ForEachActive([&](MeshRenderer* r) {
    if (!r->mesh || r->materials.empty() || r->mesh->indices.empty()) return;
    // Layer 3 needs the bit with value 8 in the mask; the & 31 keeps the shift within 32 bits.
    if (!(cam.cullingMask & (1 << (r->gameObject()->layer & 31)))) return;
    Vec4 s = r->WorldBoundingSphere();
    if (!SphereVisible(planes, s)) {
      stats_.culled++;
      return;
    }
    float d = glm::distance(Vec3(s), camPos);
    DrawItem item{r, r->transform()->localToWorldMatrix(), d};
    bool transparent = false;
    // One transparent material sends the whole renderer, with all its submeshes, to the
    // transparent list.
    for (auto& m : r->materials)
      if (m && m->IsTransparent()) transparent = true;
    (transparent ? im.transparent : im.opaque).push_back(item);
  });
  // Near opaque meshes go first so that the depth test can reject what they hide before it is
  // shaded. Transparent ones go far to near, because blending depends on what is already there.
  std::sort(im.opaque.begin(), im.opaque.end(), [](auto& a, auto& b) { return a.dist < b.dist; });
  std::sort(im.transparent.begin(), im.transparent.end(), [](auto& a, auto& b) { return a.dist > b.dist; });

  // The map is fitted around the main camera and drawn after the texture cameras, so those go
  // without shadows and do not pick up the previous frame's map.
  bool shadowOn = im.shadowReady && !cam.targetTexture;
  bool cheap = QualitySettings::current().cheapShading;
  auto& p = shadowOn ? im.litShadowed : im.litPlain;
  // Stands in when there is no sun: black light adds nothing, and the direction still has a length
  // to normalise.
  Vec3 sunDir(-0.3f, -0.8f, 0.5f), sunColor(0);
  float shadowStrength = 0;
  if (Light* sun = Light::Sun()) {
    sunDir = sun->transform()->forward();
    sunColor = sun->color * sun->intensity;
    shadowStrength = sun->shadowStrength;
  }
  int fogMode = RenderSettings::fog ? int(RenderSettings::fogMode) : 0;
  // The height of one pixel at distance 1: with 60 degrees and 1080 pixels it is 2 / (1.732 *
  // 1080), about 0.0011.
  const float pixelAngle = 2.0f / (proj[1][1] * float(vh));
  // What every object of this camera shares, set on each program once per pass.
  const unsigned stamp = ++im.camStamp;
  // Uniforms stay with their program until changed, so once per pass is enough. The samplers are
  // given texture units: 0 for the material's picture, 1 for the shadow map.
  auto setCamera = [&](Program& q) {
    glUniformMatrix4fv(q["uViewProj"], 1, GL_FALSE, glm::value_ptr(vp));
    glUniform3fv(q["uCamPos"], 1, glm::value_ptr(camPos));
    glUniform3fv(q["uSunDir"], 1, glm::value_ptr(math::Normalized(sunDir)));
    glUniform3fv(q["uSunColor"], 1, glm::value_ptr(sunColor));
    glUniform3fv(q["uAmbient"], 1, glm::value_ptr(RenderSettings::ambientLight));
    glUniform1i(q["uFogMode"], fogMode);
    glUniform3fv(q["uFogColor"], 1, glm::value_ptr(RenderSettings::fogColor));
    glUniform3f(q["uFogParams"], RenderSettings::fogDensity, RenderSettings::fogStartDistance,
                RenderSettings::fogEndDistance);
    glUniform1i(q["uShadowOn"], shadowOn ? 1 : 0);
    glUniformMatrix4fv(q["uLightVP"], 1, GL_FALSE, glm::value_ptr(im.lightVP));
    glUniform1i(q["uPcf"], QualitySettings::current().shadowFilter);
    glUniform1f(q["uShadowTexel"], im.shadowRes ? 1.0f / float(im.shadowRes) : 0.0f);
    glUniform1f(q["uShadowStrength"], shadowStrength);
    glUniform1i(q["uTex"], 0);
    glUniform1i(q["uShadow"], 1);
    glUniform1f(q["uPixelAngle"], pixelAngle);
    q.stamp = stamp;
  };
  // Points at the program now in use. Adding a variant to the litCheap map does not move the
  // existing ones, so the pointer stays good while LitCheap compiles.
  Program* cur = nullptr;
  // Returns true when it switched programs, which tells the caller to send the object's uniforms
  // again.
  auto use = [&](Program& q) {
    if (&q == cur) return false;
    glUseProgram(q.id);
    cur = &q;
    if (q.stamp != stamp) setCamera(q);
    return true;
  };
  // Unit 1 is filled once per pass; unit 0 is made active again because the draw loop binds each
  // material's picture there.
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, shadowOn ? im.shadowTex : 0);
  glActiveTexture(GL_TEXTURE0);

  if (cheap && cam.clearFlags == ClearFlags::Skybox) DrawSkyDome(im, proj, view, vh);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  // Our meshes put cross(b - a, c - a) along the outward normal; through the
  // left-handed projection those faces reach the screen clockwise.
  glFrontFace(GL_CW);
  auto drawList = [&](std::vector<DrawItem>& list, bool blend) {
    if (blend) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      // Transparent surfaces are still hidden by opaque ones but do not write depth, so they do
      // not block each other where sorting by centre gets the order wrong.
      glDepthMask(GL_FALSE);
    } else {
      glDisable(GL_BLEND);
      glDepthMask(GL_TRUE);
    }
    for (auto& it : list) {
      // The inverse transpose keeps normals at right angles to stretched surfaces: a scale of (2,
      // 1, 1) multiplies the normal's x by 0.5 and not by 2.
      glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(it.model)));
      Vec3 objScale = it.r->transform()->lossyScale();
      bool itemSet = false;
      size_t subs = std::max<size_t>(1, it.r->mesh->submeshes.size());
      for (size_t s = 0; s < subs; ++s) {
        // When there are fewer materials than submeshes, the last one serves the rest. An empty
        // slot skips its submesh.
        const auto& mat = it.r->materials[std::min(s, it.r->materials.size() - 1)];
        if (!mat) continue;
        unsigned tex = mat->texture ? mat->texture->glName() : 0;
        // The key must be packed just as LitCheap unpacks it. Outside cheap mode, one program
        // serves the whole camera and takes these choices as uniforms.
        Program& q = cheap ? im.LitCheap(int(mat->pattern) | (tex ? 4 : 0) | (fogMode << 3)) : p;
        // The object's uniforms are needed for its first submesh drawn and again whenever a
        // submesh switches the program; otherwise they are still in place.
        if (use(q) || !itemSet) {
          glUniformMatrix4fv(q["uModel"], 1, GL_FALSE, glm::value_ptr(it.model));
          glUniformMatrix3fv(q["uNormalMat"], 1, GL_FALSE, glm::value_ptr(nm));
          glUniform3fv(q["uObjScale"], 1, glm::value_ptr(objScale));
          if (cheap) {  // the camera in the frame vObj is measured in: unscaled axes from the object's origin
            const Vec3 rel = camPos - Vec3(it.model[3]);
            Vec3 camObj;
            for (int a = 0; a < 3; ++a) camObj[a] = glm::dot(math::Normalized(Vec3(it.model[a])), rel);
            glUniform3fv(q["uCamObj"], 1, glm::value_ptr(camObj));
          }
          itemSet = true;
        }
        glUniform4fv(q["uColor"], 1, glm::value_ptr(mat->color));
        glUniform4fv(q["uColor2"], 1, glm::value_ptr(mat->patternColor));
        glUniform3fv(q["uEmission"], 1, glm::value_ptr(mat->emission));
        glUniform1i(q["uPattern"], int(mat->pattern));
        glUniform1f(q["uScale"], mat->patternScale);
        glUniform2fv(q["uTiling"], 1, glm::value_ptr(mat->tiling));
        glUniform1i(q["uUnlit"], mat->unlit ? 1 : 0);
        glUniform1f(q["uGloss"], mat->glossiness);
        glUniform1i(q["uHasTex"], tex ? 1 : 0);
        glBindTexture(GL_TEXTURE_2D, tex);
        // Set for each submesh, as the previous one may have left culling in the other state.
        if (mat->doubleSided) glDisable(GL_CULL_FACE);
        else glEnable(GL_CULL_FACE);
        DrawMesh(*it.r->mesh, s);
        stats_.drawCalls++;
      }
    }
  };
  drawList(im.opaque, false);
  if (!cheap && cam.clearFlags == ClearFlags::Skybox) {
    DrawSky(im, vp);
    // DrawSky has put its own program in use, so the remembered one no longer holds and the next
    // use() must bind again.
    cur = nullptr;
  }
  drawList(im.transparent, true);
  // Leaves the state later steps need: depth writes on for the next clear, and no scissor, which
  // would also cut the copy to the window.
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
  if (cam.targetTexture) glBindFramebuffer(GL_FRAMEBUFFER, GLuint(prevFbo));
}

void Renderer::RenderFrame() {
  if (!initialized_) return;
  auto& im = *impl_;
  // Comes first, as the frame hook is a point where the context is current.
  detail::CollectGpuGarbage();
  stats_ = {};
  ++frames_;
  // A window without area still gets targets of at least one pixel.
  int w = std::max(1, Screen::width), h = std::max(1, Screen::height);

  auto cams = Camera::allCameras();
  // Cameras with a target texture and enabled render first, like any other.
  for (Camera* c : cams)
    if (c->targetTexture) {
      c->targetTexture->renderCount++;
      RenderCamera(*c);
    }

  // Shadow map from the sun around the main camera.
  im.shadowReady = false;
  Camera* mainCam = Camera::main();
  Light* sun = Light::Sun();
  const QualityLevel& q = QualitySettings::current();
  if (mainCam && sun && sun->shadows != LightShadows::None && QualitySettings::shadows() && !q.cheapShading) {
    im.EnsureShadowMap(q.shadowResolution);
    Vec3 dir = math::Normalized(sun->transform()->forward());
    float dist = q.shadowDistance;
    // With a shadow distance of 60 the centre lies 24 ahead and the box reaches 36 to each side,
    // so when looking along one of its axes it covers from 12 behind the camera to 60 in front.
    Vec3 centre = mainCam->transform()->position() + mainCam->transform()->forward() * (dist * 0.4f);
    // lookAt fails when up is parallel to the view direction, so Z replaces Y once the light is
    // within about 18 degrees of vertical.
    Vec3 up = std::abs(dir.y) > 0.95f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
    float range = dist * 2.0f;
    Mat4 lv = glm::lookAtLH(centre - dir * range, centre, up);
    // Snap the centre to whole texels so shadows do not crawl as the camera moves.
    float half = dist * 0.6f;
    // With a distance of 60 and 1024 texels, one texel is 72 / 1024 = 0.07 units.
    float texel = 2 * half / float(q.shadowResolution);
    Vec4 o = lv * Vec4(0, 0, 0, 1);
    // How far the world origin lies off the texel grid in light space. Moving the view back by
    // this puts the origin on the grid, so fixed objects hit the same texels from frame to frame.
    Vec2 snap(std::fmod(o.x, texel), std::fmod(o.y, texel));
    lv = glm::translate(Mat4(1), Vec3(-snap, 0)) * lv;
    Mat4 lp = glm::orthoLH_NO(-half, half, -half, half, 0.1f, range * 2.0f);
    im.lightVP = lp * lv;
    glBindFramebuffer(GL_FRAMEBUFFER, im.shadowFbo);
    glViewport(0, 0, q.shadowResolution, q.shadowResolution);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_CULL_FACE);  // both faces: thin geometry and open meshes still cast
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pushes the stored depths a little away from the light, so a lit surface does not shadow
    // itself.
    glPolygonOffset(1.5f, 2.0f);
    auto& dp = im.depth;
    glUseProgram(dp.id);
    glUniformMatrix4fv(dp["uLightVP"], 1, GL_FALSE, glm::value_ptr(im.lightVP));
    // Culls against the light's box and not the camera's view, since an object out of sight can
    // cast a shadow into it.
    auto planes = FrustumPlanes(im.lightVP);
    MeshRenderer::ForEachActive([&](MeshRenderer* r) {
      if (!r->castShadows || !r->mesh || r->mesh->indices.empty() || r->materials.empty()) return;
      if (r->material() && r->material()->IsTransparent()) return;
      if (!SphereVisible(planes, r->WorldBoundingSphere())) return;
      Mat4 model = r->transform()->localToWorldMatrix();
      glUniformMatrix4fv(dp["uModel"], 1, GL_FALSE, glm::value_ptr(model));
      // This call handles a mesh without submeshes as well as the first submesh; the loop draws
      // the rest.
      DrawMesh(*r->mesh, 0);
      for (size_t s = 1; s < r->mesh->submeshes.size(); ++s) DrawMesh(*r->mesh, s);
      stats_.shadowCasters++;
    });
    glDisable(GL_POLYGON_OFFSET_FILL);
    im.shadowReady = true;
  }

  // A multisampled target can only be copied at its own size, so anti-aliasing excludes drawing
  // small: it forces scale 1 and is dropped while the background is blurred.
  int samples = std::min(QualitySettings::antiAliasing(), im.maxSamples);
  bool msaa = samples > 1 && !backgroundBlur;
  // Below full resolution the 3D view is drawn small and stretched; widgets stay sharp.
  float scale = msaa ? 1.0f : QualitySettings::renderScale();
  if (backgroundBlur) scale = std::min(scale, kBlurScale);
  // 1280x720 at scale 0.5 gives 640x360; rounding is followed by a minimum of one pixel.
  int sw = std::max(1, int(std::lround(float(w) * scale))), sh = std::max(1, int(std::lround(float(h) * scale)));
  bool scaled = !msaa && (sw < w || sh < h);
  if (msaa) {
    im.EnsureMsaa(w, h, samples);
    glBindFramebuffer(GL_FRAMEBUFFER, im.msFbo);
  } else if (scaled) {
    im.EnsureScaled(sw, sh);
    glBindFramebuffer(GL_FRAMEBUFFER, im.scFbo);
    // Tells RenderCamera the size of the smaller target; set back to 0 once the screen cameras are
    // done.
    im.passW = sw;
    im.passH = sh;
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  glViewport(0, 0, scaled ? sw : w, scaled ? sh : h);
  glClearColor(0, 0, 0, 1);
  glDepthMask(GL_TRUE);
  // At the low levels a sky camera over the whole view paints every pixel first.
  const bool skyFills = q.cheapShading && std::any_of(cams.begin(), cams.end(), [](Camera* c) {
    return !c->targetTexture && c->clearFlags == ClearFlags::Skybox && c->rect == Vec4(0, 0, 1, 1);
  });
  // Colour is left out only when the sky is sure to cover it. Depth and stencil are cleared either
  // way.
  glClear((skyFills ? 0 : GL_COLOR_BUFFER_BIT) | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  for (Camera* c : cams)
    if (!c->targetTexture) RenderCamera(*c);
  im.passW = im.passH = 0;
  if (msaa) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, im.msFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Copying from a multisampled target merges the samples of each pixel; both rectangles must
    // have the same size.
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  } else if (scaled) {
    // Whole multiples copy pixels: sharp, and the cheapest stretch a software
    // rasteriser has (filtering costs it more than the smaller view saves).
    bool whole = w % sw == 0 && h % sh == 0 && w / sw == h / sh && !backgroundBlur;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, im.scFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // 640x360 goes into 1280x720 exactly twice each way and is copied with GL_NEAREST. 960x540
    // does not divide evenly and is filtered, as is any blurred background, which should look
    // soft.
    glBlitFramebuffer(0, 0, sw, sh, 0, 0, w, h, GL_COLOR_BUFFER_BIT, whole ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  glViewport(0, 0, w, h);
  // Overlays draw to the window at full resolution, whatever scale the 3D view had, and in the
  // order they were added.
  for (auto& [id, draw] : im.overlays) draw();
  // Runs after the overlays so that they are in the picture. The list is taken out first, and
  // clear() gives the moved-from vector a known empty state.
  auto shots = std::move(im.pendingShots);
  im.pendingShots.clear();
  for (auto& f : shots) CaptureScreenshot(f);
}

std::optional<Picture> Renderer::ReadScreen() {
  if (!initialized_) return std::nullopt;
  int w = std::max(1, Screen::width), h = std::max(1, Screen::height);
  Picture pic;
  pic.width = w;
  pic.height = h;
  pic.channels = 4;
  pic.pixels.resize(size_t(w) * size_t(h) * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // Reads the back buffer, so call it after drawing and before the buffers are swapped; afterwards
  // its contents are undefined.
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  std::vector<uint8_t> rows(pic.pixels.size());
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  size_t stride = size_t(w) * 4;
  // GL delivers the bottom row first while the picture starts at the top: with 720 rows, picture
  // row 0 is GL row 719.
  for (int y = 0; y < h; ++y)
    std::copy_n(rows.data() + size_t(h - 1 - y) * stride, stride, pic.pixels.data() + size_t(y) * stride);
  for (size_t i = 3; i < pic.pixels.size(); i += 4) pic.pixels[i] = 255;  // the screen is opaque
  return pic;
}

bool Renderer::CaptureScreenshot(const std::filesystem::path& file) {
  auto pic = ReadScreen();
  if (!pic) {
    Log::Error("Screenshot: no screen to capture (headless run)");
    return false;
  }
  return WritePng(file, *pic);
}

// Only stores the path; the file is written at the end of the next RenderFrame, when the back
// buffer holds a finished picture.
void Renderer::RequestScreenshot(const std::filesystem::path& file) {
  if (!impl_) impl_ = new Impl();
  impl_->pendingShots.push_back(file);
}

}  // namespace engine::render
