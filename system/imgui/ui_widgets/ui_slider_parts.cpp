/*
 * Paints the grab and the value bubble straight into the caller's draw list. Neither function
 * submits an ImGui item or keeps state: position, animation levels and value all arrive as
 * arguments, so the caller settles its interaction for the frame first. Draw order is layering, so
 * the bubble has to be drawn after the grab and track it may overlap.
 */
#include "system/imgui/ui_widgets/ui_slider_parts.h"

#include "system/imgui/imgui_utils.h"
#include "system/imgui/ui_widgets/ui_draw.h"

namespace ui::detail {

void DrawSliderGrab(ImDrawList* draw_list, const ImVec2& centre, const AnimState& anim) {
  const Theme& theme = Theme::Get();
  // The radius gains up to 1.5 scaled pixels as anim.active goes from 0 to 1.
  const float R = ImGui::Scaled(theme.SliderGrabRadius) + ImGui::Scaled(1.5f) * anim.active;
  const ImVec4 shadow(theme.Shadow.x, theme.Shadow.y, theme.Shadow.z, 0.35f);
  draw_list->AddCircleFilled(ImVec2(centre.x, centre.y + ImGui::Scaled(1.5f)), R + ImGui::Scaled(1.0f), ToU32(shadow));
  const float lift = 0.15f * anim.hover;
  draw_list->AddCircleFilled(centre, R, ToU32(ImVec4(0.70f + lift, 0.70f + lift, 0.72f + lift, 1.0f)));
  draw_list->AddCircle(centre, R, ToU32(Lerp(theme.Border, theme.Accent, anim.active)), 0, 1.0f);
}

void DrawValueBubble(ImDrawList* draw_list, float grab_x, const ImRect& frame, ImGuiDataType data_type,
                     const void* value, const char* format) {
  if (format == nullptr) format = ImGui::DataTypeGetInfo(data_type)->PrintFmt;
  char text[64];
  ImGui::DataTypeFormatString(text, IM_ARRAYSIZE(text), data_type, value, format);
  const ImVec2 ts = ImGui::CalcTextSize(text, nullptr, false);
  const ImVec2 pad = ImGui::Scaled(5.0f, 2.0f);
  const float gap = ImGui::Scaled(4.0f);
  const ImVec2 size(ts.x + 2.0f * pad.x, ts.y + 2.0f * pad.y);
  // Centred on the grab, then pushed back inside the frame. With a frame from 100 to 300 and a
  // bubble 40 wide, a grab at 290 asks for 270 and gets 260.
  float bx = grab_x - size.x / 2.0f;
  if (bx < frame.Min.x)
    bx = frame.Min.x;
  else
    bx = ImMin(bx, frame.Max.x - size.x);
  const float by = frame.Min.y - size.y - gap;
  const ImVec2 bmin(bx, by);
  const ImVec2 bmax(bx + size.x, by + size.y);
  int fill_alpha = 245;
  int border_alpha = 220;
  const float style_alpha = ImGui::GetStyle().Alpha;
  // IM_COL32 only packs bytes, so the style's alpha is multiplied in by hand; at 0.5 the fill
  // alpha 245 becomes 122.
  if (style_alpha < 0.999f) {
    fill_alpha = static_cast<int>(245.0f * style_alpha);
    border_alpha = static_cast<int>(220.0f * style_alpha);
  }
  const ImU32 fill = IM_COL32(20, 22, 26, fill_alpha);
  const ImU32 border = IM_COL32(104, 112, 124, border_alpha);
  const float rounding = ImGui::Scaled(4.0f);
  draw_list->AddRectFilled(bmin, bmax, fill, rounding);
  draw_list->AddRect(bmin, bmax, border, rounding, ImDrawFlags_RoundCornersAll, 1.0f);
  const float tip = ImGui::Scaled(4.0f);
  draw_list->AddTriangleFilled(ImVec2(grab_x - tip, bmax.y), ImVec2(grab_x + tip, bmax.y), ImVec2(grab_x, bmax.y + tip), fill);
  draw_list->AddText(ImVec2(bx + pad.x, by + pad.y), ToU32(Theme::Get().Text), text);
}

}  // namespace ui::detail
