#pragma once
// GPU names of destroyed meshes and textures wait here until the renderer deletes
// them at the start of its next frame (with the context current). Internal.
#include <vector>

namespace engine::render::detail {

// `context` is the renderer's context generation the names were made in; names of
// an older context are dropped, never deleted (they may mean something else now).
void ReleaseMeshNames(unsigned vao, unsigned vbo, unsigned ebo, int context);
void ReleaseTextureName(unsigned tex, int context);
void ReleaseFramebufferNames(unsigned fbo, unsigned depthRb, int context);
// Deletes what is waiting; the renderer calls it with the context current.
void CollectGpuGarbage();

}  // namespace engine::render::detail
