#pragma once
// Where a test finds the message popups in the current UI context: the popup drawn in the last frame,
// and the centres of its "OK" and close buttons, in the context's display pixels.
#include <imgui.h>
#include <imgui_internal.h>

namespace kd::test {

inline ImGuiWindow* shown_popup(const char* title) {
  ImGuiWindow* window = ImGui::FindWindowByName(title);
  return window != nullptr && window->Active ? window : nullptr;
}

// "OK" is the popup's last row, centred.
inline ImVec2 ok_button(const ImGuiWindow* popup) {
  return {popup->Pos.x + popup->Size.x * 0.5f,
          popup->Pos.y + popup->Size.y - ImGui::GetStyle().WindowPadding.y - ImGui::GetFrameHeight() * 0.5f};
}

// A square of the font's size at the title bar's right end, its frame padding around it.
inline ImVec2 close_button(ImGuiWindow* popup) {
  const ImRect bar = popup->TitleBarRect();
  const float font_size = bar.GetHeight() - 2.0f * ImGui::GetStyle().FramePadding.y;
  return {bar.Max.x - font_size * 0.5f, bar.GetCenter().y};
}

}  // namespace kd::test
