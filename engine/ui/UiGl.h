#pragma once
// GL drawing of ImGui draw data for the widget layer. Internal to engine/ui.
struct ImDrawData;

namespace engine::ui::detail {
void RenderDrawData(ImDrawData* data);  // needs the renderer's context current
void ShutdownGl();
}  // namespace engine::ui::detail
