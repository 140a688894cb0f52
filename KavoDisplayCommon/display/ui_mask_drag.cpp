/*
 * Derives the ends of a mouse drag from the UI's input state.
 */
#include "KavoDisplayCommon/display/ui_mask_drag.h"

#include <imgui.h>

namespace kd {

std::optional<mask_drag> current_mask_drag() {
  if (ImGui::GetCurrentContext() == nullptr) return std::nullopt;
  if (!ImGui::IsMouseDragging(ImGuiMouseButton_Left) || ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow)) {
    return std::nullopt;
  }
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const ImVec2 delta = ImGui::GetMouseDragDelta(ImGuiMouseButton_Left);
  // The start is the position less the distance dragged: mouse x 300, delta 120, start 180.
  return mask_drag{{mouse.x - delta.x, mouse.y - delta.y}, {mouse.x, mouse.y}};
}

}  // namespace kd
