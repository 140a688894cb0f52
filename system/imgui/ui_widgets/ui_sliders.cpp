/*
 * Lays out one row per slider, lets Dear ImGui edit the value, then paints its own track, fill,
 * grab and label over the result. The public functions only tag the value's type and pass pointers
 * to one shared routine. Within it the order matters: the item is registered, activation is
 * decided, the value is edited, and only then is anything drawn, so the picture shows this frame's
 * value. Hover and drag levels persist between frames in the animation state looked up by the
 * item's identifier.
 */
#include "system/imgui/ui_widgets/ui_sliders.h"

#include <imgui_internal.h>

#include "system/imgui/imgui_utils.h"
#include "system/imgui/ui_widgets/ui_draw.h"
#include "system/imgui/ui_widgets/ui_locator.h"
#include "system/imgui/ui_widgets/ui_slider_parts.h"

namespace ui {
namespace {

// The data type must match what the three pointers refer to, since it alone decides how they are
// read. The result comes from the text field while that is open, otherwise from SliderBehavior.
bool slider_scalar(const char* label, ImGuiDataType data_type, void* value, const void* min, const void* max,
                   const char* format, ImGuiSliderFlags flags) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  ImGuiContext& g = *GImGui;
  const ImGuiStyle& style = g.Style;
  const Theme& theme = Theme::Get();
  const ImGuiID id = window->GetID(label);
  detail::AnimState& anim = detail::GetAnimState(id);
  if (format == nullptr) format = ImGui::DataTypeGetInfo(data_type)->PrintFmt;

  const float w = ImGui::CalcItemWidth();
  const float f = ImGui::GetFrameHeight();
  const ImVec2 p0 = window->DC.CursorPos;
  const ImVec2 label_size = ImGui::CalcTextSize(label, nullptr, true);
  ImRect frame(p0, ImVec2(p0.x + w, p0.y + f));
  // The label gets its own space only if more than 90 scaled pixels remain for the track. At scale
  // 1 with spacing 4, a label of 60 in a row of 200 leaves 136 and is kept; in a row of 150 it
  // leaves 86, so the track takes the whole row and the label is not drawn.
  if (label_size.x > 0.0f && w - (label_size.x + style.ItemInnerSpacing.x) > ImGui::Scaled(90.0f))
    frame.Min.x = p0.x + label_size.x + style.ItemInnerSpacing.x;
  const ImRect row(p0, ImVec2(p0.x + w, p0.y + f));
  const bool input_allowed = (flags & ImGuiSliderFlags_NoInput) == 0;
  ImGui::ItemSize(ImVec2(w, f), style.FramePadding.y);
  // The whole row is the item, while the navigation highlight uses only the frame. A clipped row
  // returns here with its value and animations untouched.
  if (!ImGui::ItemAdd(row, id, &frame, input_allowed ? ImGuiItemFlags_Inputable : 0)) return false;
  // The track, where a drag starts and where values map to positions.
  locate_item(label, frame);

  // Text entry decided as Dear ImGui's own slider decides it.
  const bool hovered = ImGui::ItemHoverable(frame, id);
  bool text_entry = input_allowed && ImGui::TempInputIsActive(id);
  if (!text_entry) {
    const bool tab_focused = input_allowed && (g.LastItemData.StatusFlags & ImGuiItemStatusFlags_FocusedByTabbing) != 0;
    const bool clicked = hovered && g.IO.MouseClicked[0];
    if (tab_focused || clicked || g.NavActivateId == id || g.NavActivateInputId == id) {
      // SliderBehavior edits only the active item, so activation has to come before it.
      ImGui::SetActiveID(id, window);
      ImGui::SetFocusID(id, window);
      ImGui::FocusWindow(window);
      // Claims the left and right directions, which would otherwise move the navigation focus away
      // while the slider is being stepped.
      g.ActiveIdUsingNavDirMask |= (1u << ImGuiDir_Left) | (1u << ImGuiDir_Right);
      if (input_allowed && (tab_focused || (clicked && g.IO.KeyCtrl) || g.NavActivateInputId == id)) text_entry = true;
    }
  }
  if (text_entry) {
    const bool clamp = (flags & ImGuiSliderFlags_AlwaysClamp) != 0;
    // Null limits leave typed values unclamped. The text field draws itself, so nothing below runs
    // while it is open.
    return ImGui::TempInputScalar(frame, id, label, data_type, value, format, clamp ? min : nullptr, clamp ? max : nullptr);
  }

  ImRect grab;
  const bool changed = ImGui::SliderBehavior(frame, id, data_type, value, min, max, format, flags, &grab);
  if (changed) ImGui::MarkItemEdited(id);
  // Read after SliderBehavior, which clears the active item on release; the bubble therefore
  // disappears in that same frame.
  const bool active = g.ActiveId == id;
  detail::Animate(anim.hover, hovered ? 1.0f : 0.0f, theme.AnimSpeed);
  detail::Animate(anim.active, active ? 1.0f : 0.0f, 2.0f * theme.AnimSpeed);

  ImDrawList* draw_list = window->DrawList;
  const float th = ImGui::Scaled(theme.SliderTrackHeight);
  const float ty0 = p0.y + (f - th) / 2.0f;
  const float ty1 = ty0 + th;
  const float tx0 = frame.Min.x + style.FramePadding.x;
  const float tx1 = frame.Max.x - style.FramePadding.x;
  const float o = ImGui::Scaled(theme.ShadowOffset);
  const float s = ImGui::Scaled(theme.ShadowSpread);
  draw_list->AddRectFilled(ImVec2(tx0 - s, ty0 + o - s), ImVec2(tx1 + s, ty1 + o + s), detail::ToU32(theme.Shadow),
                           s / 2.0f + th / 2.0f);
  draw_list->AddRectFilled(ImVec2(tx0, ty0), ImVec2(tx1, ty1), detail::ToU32(theme.SliderTrack), th / 2.0f);
  // ImGui's grab rectangle is never drawn, but its centre is where the value lies on the track.
  const float gx = (grab.Min.x + grab.Max.x) * 0.5f;
  if (gx > tx0 + 1.0f)
    draw_list->AddRectFilled(ImVec2(tx0, ty0), ImVec2(gx, ty1), detail::ToU32(detail::Lerp(theme.AccentDark, theme.Accent, 0.7f)),
                             th / 2.0f);
  ImVec4 outline = theme.Border;
  outline.w *= 0.5f;
  draw_list->AddRect(ImVec2(tx0, ty0), ImVec2(tx1, ty1), detail::ToU32(outline), th / 2.0f, ImDrawFlags_RoundCornersAll, 1.0f);
  detail::DrawSliderGrab(draw_list, ImVec2(gx, (ty0 + ty1) * 0.5f), anim);
  if (active) detail::DrawValueBubble(draw_list, gx, frame, data_type, value, format);
  // Holds only if the frame was shifted to make room for the label; an unshifted frame starts at
  // p0.x and fails the test.
  if (label_size.x > 0.0f && frame.Min.x - style.ItemInnerSpacing.x > p0.x + 1.0f) {
    const ImVec4 clip(p0.x, frame.Min.y, frame.Min.x - style.ItemInnerSpacing.x, frame.Max.y);
    draw_list->AddText(nullptr, 0.0f, ImVec2(p0.x, frame.Min.y + style.FramePadding.y), detail::ToU32(theme.TextMuted), label,
                       ImGui::FindRenderedTextEnd(label), 0.0f, &clip);
  }
  return changed;
}

}  // namespace

bool SliderFloat(const char* label, float* value, float min, float max, const char* format, ImGuiSliderFlags flags) {
  return slider_scalar(label, ImGuiDataType_Float, value, &min, &max, format, flags);
}

bool SliderInt(const char* label, int* value, int min, int max, const char* format, ImGuiSliderFlags flags) {
  return slider_scalar(label, ImGuiDataType_S32, value, &min, &max, format, flags);
}

}  // namespace ui
