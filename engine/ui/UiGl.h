#pragma once
// GL drawing of ImGui draw data for the widget layer. Internal to engine/ui.
struct ImDrawData;

namespace engine::ui::detail {
void RenderDrawData(ImDrawData* data);  // needs the renderer's context current
// Makes the GL objects and uploads the font atlas; before the first draw lists are
// built, so their text already names the font texture.
bool EnsureGl();
// Uploads the font atlas again after it was rebuilt (no-op before EnsureGl).
void UploadFontTexture();
void ShutdownGl();
}  // namespace engine::ui::detail
