#pragma once
// GPU names of destroyed meshes and textures wait here until the renderer deletes
// them at the start of its next frame (with the context current). Internal.
#include <vector>

namespace engine::render::detail {

void ReleaseMeshNames(unsigned vao, unsigned vbo, unsigned ebo);
void ReleaseTextureName(unsigned tex);
void ReleaseFramebufferNames(unsigned fbo, unsigned depthRb);
// Deletes what is waiting; the renderer calls it with the context current.
void CollectGpuGarbage();

}  // namespace engine::render::detail
