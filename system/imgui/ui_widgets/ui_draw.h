#pragma once
// The drawing every themed widget shares: three-band gradients (flat bands, not a ramp, so the look is
// the same at every height), the bordered outline, the hover glow and the raised frame that buttons,
// checkboxes and combo boxes are made of. They draw into the draw list they are given, normally the
// current window's. Theme colours pass through the style alpha, so disabled blocks fade the widgets.
#include <imgui.h>

#include "system/imgui/ui_widgets/ui_theme.h"

namespace ui::detail {

ImVec4 Lerp(const ImVec4& a, const ImVec4& b, float t);
// A theme colour packed as ImGui::GetColorU32 packs it: clamped, alpha times the style alpha.
ImU32 ToU32(const ImVec4& colour);

void DrawGradientRect(ImDrawList* draw_list, const ImVec2& min, const ImVec2& max, ImU32 top, ImU32 bottom,
                      float rounding);
void DrawBorder(ImDrawList* draw_list, const ImVec2& min, const ImVec2& max, float rounding, const Theme& theme);
void DrawGlowBorder(ImDrawList* draw_list, const ImVec2& min, const ImVec2& max, float rounding,
                    const ImVec4& colour, float intensity);

struct RaisedFrame {
  ImVec4 top;
  ImVec4 bottom;
  float glow = 0.0f;
  bool shadow = true;
};
// Shadow (when asked), gradient body, border and glow over min..max with the scaled theme rounding.
void DrawRaisedFrame(ImDrawList* draw_list, const ImVec2& min, const ImVec2& max, const RaisedFrame& frame);
// The drop shadow alone, as the raised frame draws it.
void DrawDropShadow(ImDrawList* draw_list, const ImVec2& min, const ImVec2& max, float rounding);

}  // namespace ui::detail
