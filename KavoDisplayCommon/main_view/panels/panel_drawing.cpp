/*
 * Small layout helpers that act on the current ImGui window and its cursor, so each must be called
 * just before the item it prepares. Labels reach them either as catalogue keys, which `icon_label`
 * and `card_title` translate, or as finished text, which the row helpers draw as given.
 */
#include "KavoDisplayCommon/main_view/panels/panel_drawing.h"

#include <algorithm>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "KavoDisplayCommon/translations/translations.h"
#include "core/strings/string_ring.h"
#include "system/imgui/imgui_utils.h"

namespace kd::panel_drawing {

int shown_state(const MainView& view) { return view.is_texture_share_connected() ? 2 : view.connection_state(); }

const char* tr(const char* english) { return locale_pgettext(nullptr, english); }

const char* icon_label(const char* glyph, const char* english) {
  return kavo::core::string_utils::string_format_to("{} {}", glyph, tr(english));
}

// The draw list adds no layout item, so the cursor is moved by hand. With a 20-pixel line and
// `radius_lines` 0.3 the radius is 6, and the cursor moves 12 pixels plus the scaled gap.
void status_dot(uint32_t colour, float radius_lines, float gap) {
  const float line = ImGui::GetTextLineHeight();
  const float r = radius_lines * line;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + r, at.y + 0.5f * line - ImGui::Scaled(2.0f)), r, colour);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 2.0f * r + ImGui::Scaled(gap));
}

void card_title(const char* glyph, const char* english) {
  ImGui::TextColored(ImVec4(0.93f, 0.93f, 0.96f, 1.0f), "%s", icon_label(glyph, english));
  ImGui::Separator();
  ImGui::Spacing();
}

void control_row(const char* label) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label);
  ImGui::SameLine(ImGui::Scaled(label_column));
  // A negative width makes ImGui measure from the right edge. It applies to the next item only, so
  // the control must follow directly.
  ImGui::SetNextItemWidth(-FLT_MIN);
}

void value_row(const char* label) {
  ImGui::TextDisabled("%s", label);
  ImGui::SameLine(ImGui::Scaled(label_column));
}

void centre_next(float width) {
  // An item wider than the available space leaves the cursor where it is instead of moving it
  // left.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - width) * 0.5f));
}

picture_size size_of(const FrameDisplay& display) {
  const pass_extent picture = display.picture_size();
  return {picture.width, picture.height};
}

}  // namespace kd::panel_drawing
