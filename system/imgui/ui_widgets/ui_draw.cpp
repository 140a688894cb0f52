/*
 * Paints widget frames as layers of plain rectangles. The raised frame calls the other helpers
 * from back to front, so later layers lie on top of earlier ones. Float colours are packed just
 * before drawing, which is where the style alpha enters. Nothing outlasts a call except what was
 * added to the draw list; its flags are changed by the gradient and put back.
 */
#include "system/imgui/ui_widgets/ui_draw.h"

#include "system/imgui/imgui_utils.h"

namespace ui::detail {

// `t` is not clamped: 0 gives `a`, 1 gives `b`, and a value outside 0..1 runs past them.
ImVec4 Lerp(const ImVec4& a, const ImVec4& b, float t) {
  return ImVec4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
}

ImU32 ToU32(const ImVec4& colour) { return ImGui::GetColorU32(colour); }

void DrawGradientRect(ImDrawList* draw_list, const ImVec2& min, const ImVec2& max, ImU32 top, ImU32 bottom,
                      float rounding) {
  const float h = max.y - min.y;
  if (h < 1.0f) return;
  const ImVec4 a = ImGui::ColorConvertU32ToFloat4(top);
  const ImVec4 b = ImGui::ColorConvertU32ToFloat4(bottom);
  // The inputs already carry the style alpha: pack without it.
  const auto band = [&](float f) { return ImGui::ColorConvertFloat4ToU32(Lerp(a, b, f)); };
  // Each band takes the colour at its upper edge: for y 0 to 30 the bands are 0-10, 10-20 and
  // 20-30, coloured at 0, 1/3 and 2/3 of the way.
  const float y1 = min.y + h / 3.0f;
  const float y2 = min.y + 2.0f * h / 3.0f;
  // Bands meet without seams only when not anti-aliased: an anti-aliased fill fades its straight inner
  // edge into what lies beneath, a dark line between two bands. The frame's border, drawn over it,
  // smooths the rounded corners.
  const ImDrawListFlags flags = draw_list->Flags;
  draw_list->Flags &= ~ImDrawListFlags_AntiAliasedFill;
  draw_list->AddRectFilled(min, ImVec2(max.x, y1), band(0.0f), rounding, ImDrawFlags_RoundCornersTop);
  draw_list->AddRectFilled(ImVec2(min.x, y1), ImVec2(max.x, y2), band(1.0f / 3.0f), 0.0f,
                           ImDrawFlags_RoundCornersNone);
  draw_list->AddRectFilled(ImVec2(min.x, y2), max, band(2.0f / 3.0f), rounding, ImDrawFlags_RoundCornersBottom);
  draw_list->Flags = flags;
}

void DrawBorder(ImDrawList* draw_list, const ImVec2& min, const ImVec2& max, float rounding, const Theme& theme) {
  draw_list->AddRect(min, max, ToU32(theme.Border), rounding, ImDrawFlags_RoundCornersAll, 1.0f);
  // The highlight stops short by the rounding at both ends, so it keeps clear of the corner arcs.
  draw_list->AddLine(ImVec2(min.x + rounding, min.y + 1.0f), ImVec2(max.x - rounding, min.y + 1.0f),
                     ToU32(theme.BorderHighlight), 1.0f);
}

void DrawGlowBorder(ImDrawList* draw_list, const ImVec2& min, const ImVec2& max, float rounding,
                    const ImVec4& colour, float intensity) {
  if (intensity < 0.01f) return;
  const ImVec4 glow(colour.x, colour.y, colour.z, colour.w * intensity);
  // The radius grows by the same unit as the rectangle, so both outlines keep parallel corners.
  draw_list->AddRect(ImVec2(min.x - 1.0f, min.y - 1.0f), ImVec2(max.x + 1.0f, max.y + 1.0f), ToU32(glow),
                     rounding + 1.0f, ImDrawFlags_RoundCornersAll, 1.5f);
}

void DrawDropShadow(ImDrawList* draw_list, const ImVec2& min, const ImVec2& max, float rounding) {
  const Theme& theme = Theme::Get();
  const float o = ImGui::Scaled(theme.ShadowOffset);
  const float s = ImGui::Scaled(theme.ShadowSpread);
  // Grown by the spread on all sides, then moved down by the offset: offset 2 and spread 4 start
  // it 2 above the top and end it 6 below the bottom.
  draw_list->AddRectFilled(ImVec2(min.x - s, min.y + o - s), ImVec2(max.x + s, max.y + o + s), ToU32(theme.Shadow),
                           rounding + s / 2.0f);
}

void DrawRaisedFrame(ImDrawList* draw_list, const ImVec2& min, const ImVec2& max, const RaisedFrame& frame) {
  const Theme& theme = Theme::Get();
  const float r = ImGui::Scaled(theme.Rounding);
  if (frame.shadow) DrawDropShadow(draw_list, min, max, r);
  DrawGradientRect(draw_list, min, max, ToU32(frame.top), ToU32(frame.bottom), r);
  DrawBorder(draw_list, min, max, r, theme);
  DrawGlowBorder(draw_list, min, max, r, theme.AccentGlow, frame.glow);
}

}  // namespace ui::detail
