/*
 * Draws ImGui draw lists with one shader program, one vertex array and one pair of stream buffers,
 * kept together in g. RenderDrawData calls Ensure first, which builds these objects on first use
 * and again when the renderer reports another context generation. Building also sends the font
 * atlas to the GPU and gives ImGui its texture name, so lists recorded afterwards can refer to it.
 */
#include "engine/ui/UiGl.h"

#include <epoxy/gl.h>
#include <imgui.h>

#include <string>

#include "engine/core/Log.h"
#include "engine/render/Renderer.h"

namespace engine::ui::detail {
namespace {

const char* kVs = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uProj;
out vec2 vUv;
out vec4 vColor;
void main() { vUv = aUv; vColor = aColor; gl_Position = uProj * vec4(aPos, 0.0, 1.0); }
)";
const char* kFs = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTex;
uniform int uHasTex;
out vec4 frag;
void main() { frag = vColor * (uHasTex == 1 ? texture(uTex, vUv) : vec4(1.0)); }
)";

struct Gl {
  GLuint program = 0, vao = 0, vbo = 0, ebo = 0, font = 0;
  GLint proj = -1, tex = -1, hasTex = -1;
  // Set after a failed link so the build is not tried and logged again each frame; it clears when
  // g is reset.
  bool failed = false;
  int generation = -1;  // the renderer's context these names belong to
} g;

// A failed compile is logged but its name is still returned; the link in Ensure then fails, and
// that is where drawing is turned off.
GLuint Shader(GLenum kind, const char* src) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[1024];
    glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
    Log::Error(std::string("UI: shader does not compile: ") + buf);
  }
  return s;
}

void Upload() {
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  glBindTexture(GL_TEXTURE_2D, g.font);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
  // ImGui keeps the GL name as its texture id; text commands carry it back to RenderDrawData,
  // which casts it to a GLuint again.
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(g.font)));
}

bool Ensure() {
  int gen = render::Renderer::Get().contextGeneration();
  // Must come before the program test, or a stale nonzero name would pass for a usable program.
  if (g.generation != gen) g = Gl{};  // a new context: the old names are gone with the old one
  g.generation = gen;
  if (g.program) return true;
  if (g.failed) return false;
  GLuint v = Shader(GL_VERTEX_SHADER, kVs), f = Shader(GL_FRAGMENT_SHADER, kFs);
  g.program = glCreateProgram();
  glAttachShader(g.program, v);
  glAttachShader(g.program, f);
  glLinkProgram(g.program);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(g.program, GL_LINK_STATUS, &ok);
  if (!ok) {
    Log::Error("UI: widget shader does not link; widgets will not be drawn");
    glDeleteProgram(g.program);
    g.program = 0;
    g.failed = true;
    return false;
  }
  g.proj = glGetUniformLocation(g.program, "uProj");
  g.tex = glGetUniformLocation(g.program, "uTex");
  g.hasTex = glGetUniformLocation(g.program, "uHasTex");
  glGenVertexArrays(1, &g.vao);
  glGenBuffers(1, &g.vbo);
  glGenBuffers(1, &g.ebo);
  glBindVertexArray(g.vao);
  glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
  // The index buffer binding is stored in the vertex array, so it is made while vao is bound.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert), reinterpret_cast<void*>(offsetof(ImDrawVert, pos)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert), reinterpret_cast<void*>(offsetof(ImDrawVert, uv)));
  glEnableVertexAttribArray(2);
  // Colours are four packed bytes; GL_TRUE normalises them, so 255 reaches the shader as 1.0.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert), reinterpret_cast<void*>(offsetof(ImDrawVert, col)));
  glBindVertexArray(0);

  // The font atlas (built on the CPU) goes to the GPU, again when it is rebuilt.
  glGenTextures(1, &g.font);
  Upload();
  return true;
}

}  // namespace

bool EnsureGl() { return Ensure(); }

void UploadFontTexture() {
  if (g.program) Upload();
}

void RenderDrawData(ImDrawData* dd) {
  if (!dd || dd->CmdListsCount == 0 || !Ensure()) return;
  float W = dd->DisplaySize.x, H = dd->DisplaySize.y;
  if (W <= 0 || H <= 0) return;
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  // Source alpha is weighted by GL_ONE so the target gathers coverage: half-opaque over an empty
  // target leaves 0.5, not 0.25.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_SCISSOR_TEST);
  glViewport(0, 0, GLsizei(W), GLsizei(H));
  const float L = dd->DisplayPos.x, T = dd->DisplayPos.y;
  // Column-major, from ImGui's y-down pixels to clip space. With L = T = 0, W = 800 and H = 600,
  // (0, 0) becomes (-1, 1) and (800, 600) becomes (1, -1).
  const float proj[16] = {2.0f / W, 0, 0, 0, 0, -2.0f / H, 0, 0, 0, 0, -1, 0, -(2 * L + W) / W, (2 * T + H) / H, 0, 1};
  glUseProgram(g.program);
  glUniformMatrix4fv(g.proj, 1, GL_FALSE, proj);
  glUniform1i(g.tex, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(g.vao);
  for (int n = 0; n < dd->CmdListsCount; ++n) {
    const ImDrawList* cl = dd->CmdLists[n];
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(cl->VtxBuffer.Size) * GLsizeiptr(sizeof(ImDrawVert)), cl->VtxBuffer.Data,
                 GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(cl->IdxBuffer.Size) * GLsizeiptr(sizeof(ImDrawIdx)), cl->IdxBuffer.Data,
                 GL_STREAM_DRAW);
    for (const ImDrawCmd& cmd : cl->CmdBuffer) {
      if (cmd.UserCallback) continue;
      ImVec4 c = cmd.ClipRect;
      // An inverted clip would give glScissor a negative size, which is a GL error.
      if (c.z <= c.x || c.w <= c.y) continue;
      // glScissor counts y from the bottom, so the clip's lower edge sets the origin: with H = 600
      // and T = 0, a clip from y 100 to 150 starts at 450 and is 50 high.
      glScissor(GLint(c.x - L), GLint(H - (c.w - T)), GLsizei(c.z - c.x), GLsizei(c.w - c.y));
      GLuint tex = GLuint(reinterpret_cast<intptr_t>(cmd.GetTexID()));
      glUniform1i(g.hasTex, tex ? 1 : 0);
      glBindTexture(GL_TEXTURE_2D, tex);
      glDrawElementsBaseVertex(GL_TRIANGLES, GLsizei(cmd.ElemCount), sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                               reinterpret_cast<void*>(intptr_t(cmd.IdxOffset * sizeof(ImDrawIdx))), GLint(cmd.VtxOffset));
    }
  }
  glBindVertexArray(0);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
}

void ShutdownGl() {
  if (g.program) {
    glDeleteProgram(g.program);
    glDeleteVertexArrays(1, &g.vao);
    glDeleteBuffers(1, &g.vbo);
    glDeleteBuffers(1, &g.ebo);
    glDeleteTextures(1, &g.font);
  }
  g = Gl{};
}

}  // namespace engine::ui::detail
