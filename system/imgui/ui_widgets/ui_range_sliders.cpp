/*
 * Draws and runs sliders that hold either two ordered values or one value on a coloured track. The
 * public functions forward to templates, which lay out a row, turn a press into the active item,
 * map the pointer to a value and then draw from back to front. Input is handled before drawing, so
 * a drag shows its new value in the same frame. Value to pixel and pixel to value are opposite
 * mappings and must share the same start and length. What lasts between frames is the animation
 * state kept per identifier, Dear ImGui's active item and the one-shot dim mode.
 */
#include "system/imgui/ui_widgets/ui_range_sliders.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "system/imgui/imgui_utils.h"
#include "system/imgui/ui_widgets/ui_anim.h"
#include "system/imgui/ui_widgets/ui_draw.h"
#include "system/imgui/ui_widgets/ui_locator.h"
#include "system/imgui/ui_widgets/ui_slider_parts.h"

namespace ui {

// 0 leaves the track alone, 1 darkens it left of the value, and any other number darkens it right
// of the value.
int g_next_gradient_dim_mode = 0;

// Goes to whichever gradient slider is submitted next, so call it directly before that slider.
void SetNextGradientSliderDim(int mode) { g_next_gradient_dim_mode = mode; }

namespace {

// Whatever is not float counts as a 32-bit integer, which holds because the templates are
// instantiated below for float and int only.
template <typename T>
constexpr ImGuiDataType data_type_of() {
  return std::is_same_v<T, float> ? ImGuiDataType_Float : ImGuiDataType_S32;
}

// The row shared by the three families: label column, frame and track.
struct slider_row {
  ImGuiID id = 0;
  // `row` is the full item, label included; `frame` is the part that takes the pointer. They are
  // equal when the label gets no column.
  ImRect row, frame;
  float tx0 = 0, tx1 = 0, ty0 = 0, ty1 = 0, th = 0, gr = 0;
  ImVec2 label_size;
  bool hovered = false;
};

// Submits the item and fills `out`. On false the item is clipped, the track edges and hover are
// still at their defaults, and the caller must draw nothing; the layout has moved on all the same.
bool lay_out_row(const char* label, float track_height, bool tall, slider_row& out) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiStyle& style = ImGui::GetStyle();
  out.id = window->GetID(label);
  const float w = ImGui::CalcItemWidth();
  out.th = track_height;
  out.gr = ImGui::Scaled(Theme::Get().SliderGrabRadius);
  // A tall row makes space for the grab around a thick track: track 18 and radius 8 need 26, which
  // wins over a frame height of 20.
  const float h = tall ? std::max(ImGui::GetFrameHeight(), out.th + out.gr) : ImGui::GetFrameHeight();
  const ImVec2 p0 = window->DC.CursorPos;
  out.label_size = ImGui::CalcTextSize(label, nullptr, true);
  out.row = ImRect(p0, ImVec2(p0.x + w, p0.y + h));
  out.frame = out.row;
  // The label gets a column only if more than 90 scaled units stay for the frame. At scale 1 with
  // label 60 and spacing 4, a width of 200 leaves 136 and the frame starts 64 in; a width of 140
  // leaves 76, so the frame takes the whole row and the label is not drawn.
  if (out.label_size.x > 0.0f && w - (out.label_size.x + style.ItemInnerSpacing.x) > ImGui::Scaled(90.0f))
    out.frame.Min.x = p0.x + out.label_size.x + style.ItemInnerSpacing.x;
  ImGui::ItemSize(ImVec2(w, h), style.FramePadding.y);
  if (!ImGui::ItemAdd(out.row, out.id, &out.frame, ImGuiItemFlags_Inputable)) return false;
  locate_item(label, out.frame);
  out.ty0 = p0.y + (h - out.th) / 2.0f;
  out.ty1 = out.ty0 + out.th;
  out.tx0 = out.frame.Min.x + style.FramePadding.x;
  out.tx1 = out.frame.Max.x - style.FramePadding.x;
  // Tested on the frame, so a press on the label column does not start a drag.
  out.hovered = ImGui::ItemHoverable(out.frame, out.id);
  return true;
}

void activate(const slider_row& r) {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = g.CurrentWindow;
  ImGui::SetActiveID(r.id, window);
  ImGui::SetFocusID(r.id, window);
  ImGui::FocusWindow(window);
  // Set after SetActiveID, which clears it: tells keyboard navigation that the left and right
  // arrows belong to the active item.
  g.ActiveIdUsingNavDirMask |= (1u << ImGuiDir_Left) | (1u << ImGuiDir_Right);
}

float fraction(double value, double min, double max) {
  // An empty range would divide by zero; its grab sits at the left end.
  if (max == min) return 0.0f;
  const double t = (value - min) / (max - min);
  // std::clamp lets a NaN through, and it would then spread into the drawing coordinates.
  if (std::isnan(t)) return 0.0f;
  return static_cast<float>(std::clamp(t, 0.0, 1.0));
}

// The inverse of `fraction`, in double so that the span between two far-apart ints cannot
// overflow. Needs min <= max, as std::clamp does. For 0..10, t 0.25 gives 2.5, which an int slider
// stores as 3.
template <typename T>
T value_at(float t, T min, T max) {
  const double v = static_cast<double>(min) + static_cast<double>(t) * (static_cast<double>(max) - static_cast<double>(min));
  if constexpr (std::is_same_v<T, int>) {
    // Half away from zero, then into the range.
    return static_cast<int>(std::clamp(std::round(v), static_cast<double>(min), static_cast<double>(max)));
  } else {
    return static_cast<T>(std::clamp(v, static_cast<double>(min), static_cast<double>(max)));
  }
}

// For packed colours that do not go through ToU32. At style alpha 0.5, an alpha of 200 becomes 100
// and the colour channels stay as they are.
ImU32 alpha_scaled(ImU32 colour) {
  const float alpha = ImGui::GetStyle().Alpha;
  if (alpha >= 0.999f) return colour;
  const auto a = static_cast<ImU32>(static_cast<float>(colour >> IM_COL32_A_SHIFT) * alpha);
  return (colour & ~IM_COL32_A_MASK) | (a << IM_COL32_A_SHIFT);
}

void draw_track_shadow(ImDrawList* dl, const slider_row& r, float rounding) {
  const Theme& theme = Theme::Get();
  const float o = ImGui::Scaled(theme.ShadowOffset);
  const float s = ImGui::Scaled(theme.ShadowSpread);
  dl->AddRectFilled(ImVec2(r.tx0 - s, r.ty0 + o - s), ImVec2(r.tx1 + s, r.ty1 + o + s), detail::ToU32(theme.Shadow), s / 2.0f + rounding);
}

void draw_track_image(ImDrawList* dl, const slider_row& r, int mode_colors, ImTextureID texture, ImU32 left, ImU32 right) {
  const Theme& theme = Theme::Get();
  if (mode_colors) {
    dl->AddRectFilled(ImVec2(r.tx0, r.ty0), ImVec2(r.tx1, r.ty1), detail::ToU32(theme.SliderTrack), r.th);
    dl->PushClipRect(ImVec2(r.tx0, r.ty0), ImVec2(r.tx1, r.ty1), true);
    // The multi-colour fill takes no corner radius, so the rounded track is laid beneath it.
    // Corners run clockwise from the upper left, so left, right, right, left gives a purely
    // horizontal blend.
    dl->AddRectFilledMultiColor(ImVec2(r.tx0, r.ty0), ImVec2(r.tx1, r.ty1), left, right, right, left);
    dl->PopClipRect();
  } else {
    dl->AddImageRounded(texture, ImVec2(r.tx0, r.ty0), ImVec2(r.tx1, r.ty1), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, r.th);
  }
}

void draw_track_outline(ImDrawList* dl, const slider_row& r, float rounding) {
  ImVec4 outline = Theme::Get().Border;
  outline.w *= 0.5f;
  dl->AddRect(ImVec2(r.tx0, r.ty0), ImVec2(r.tx1, r.ty1), detail::ToU32(outline), rounding, ImDrawFlags_RoundCornersAll, 1.0f);
}

void draw_label(ImDrawList* dl, const char* label, const slider_row& r) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // Draws nothing if the label has no visible text or if the layout gave it no column: then the
  // frame starts where the row does.
  if (r.label_size.x <= 0.0f || r.frame.Min.x - style.ItemInnerSpacing.x <= r.row.Min.x + 1.0f) return;
  const ImVec4 clip(r.row.Min.x, r.frame.Min.y, r.frame.Min.x - style.ItemInnerSpacing.x, r.frame.Max.y);
  dl->AddText(nullptr, 0.0f, ImVec2(r.row.Min.x, r.frame.Min.y + style.FramePadding.y), detail::ToU32(Theme::Get().TextMuted), label,
              ImGui::FindRenderedTextEnd(label), 0.0f, &clip);
}

void vertical_marker(ImDrawList* dl, float x, const slider_row& r) {
  dl->AddLine(ImVec2(x, r.ty0), ImVec2(x, r.ty1), alpha_scaled(IM_COL32(255, 255, 255, 200)), 1.5f);
}

// The range and split sliders' dragging and drawing; `split` draws the segments instead of the fill.
template <typename T>
bool range_slider(const char* label, T* low, T* high, T min, T max, RangeTrackMode mode, ImTextureID texture, ImU32 left,
                  ImU32 right, const char* format, const SplitSegment* split) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const Theme& theme = Theme::Get();
  const float th = split != nullptr ? ImGui::Scaled(18.0f)
                   : mode == RangeTrackMode::Plain ? ImGui::Scaled(theme.SliderTrackHeight)
                                                   : ImGui::Scaled(14.0f);
  slider_row r;
  if (!lay_out_row(label, th, split != nullptr || mode != RangeTrackMode::Plain, r)) return false;
  detail::RangeAnimState& anim = detail::GetRangeAnimState(r.id);
  ImGuiContext& g = *GImGui;
  // The grab's centre travels one radius inside the track at each end, so the grab does not stick
  // out. With a track from 100 to 300 and radius 8, start is 108 and length 184, and 25 in 0..100
  // lands at 154.
  const float start = r.tx0 + r.gr;
  const float length = (r.tx1 - r.gr) - start;
  const auto x_of = [&](T v) { return start + fraction(static_cast<double>(v), static_cast<double>(min), static_cast<double>(max)) * length; };
  float low_x = x_of(*low);
  float high_x = x_of(*high);
  const float mouse_x = g.IO.MousePos.x;
  if (r.hovered && g.IO.MouseClicked[0]) {
    activate(r);
    // The nearer grab takes the drag, on a tie the low one. The choice is kept for the whole drag,
    // so the other end stays put when the pointer passes it.
    anim.drag = std::fabs(mouse_x - high_x) < std::fabs(mouse_x - low_x) ? 1 : 0;
  }
  bool changed = false;
  // Read after the press above, so the frame of the press already moves the value.
  const bool active = g.ActiveId == r.id;
  if (active && g.IO.MouseDown[0]) {
    const float t = length > 0.0f ? std::clamp((mouse_x - start) / length, 0.0f, 1.0f) : 0.0f;
    const T v = value_at(t, min, max);
    if (anim.drag == 0) {
      // The low end stops at the high one, and below, the high end stops at the low: with 20 and
      // 60, dragging low to 75 stores 60. This keeps the pair ordered if it came in ordered.
      const T stored = std::min(v, *high);
      changed = stored != *low;
      *low = stored;
    } else if (anim.drag == 1) {
      const T stored = std::max(v, *low);
      changed = stored != *high;
      *high = stored;
    }
    // The grabs are drawn at what was stored, so an int slider's grab jumps between whole values.
    low_x = x_of(*low);
    high_x = x_of(*high);
  } else if (active) {
    // Only this slider's own press ends here: another widget's active item is not ours to clear.
    ImGui::ClearActiveID();
    anim.drag = -1;
  }
  // Asked again because the release just above may have cleared it.
  const bool still_active = g.ActiveId == r.id;
  const bool near_low = r.hovered && std::fabs(mouse_x - low_x) <= 1.5f * r.gr;
  const bool near_high = r.hovered && std::fabs(mouse_x - high_x) <= 1.5f * r.gr;
  const bool low_dragged = still_active && anim.drag == 0;
  const bool high_dragged = still_active && anim.drag == 1;
  // During a drag of one grab the other does not light up when passed over.
  detail::Animate(anim.low.hover, near_low && !high_dragged ? 1.0f : 0.0f, theme.AnimSpeed);
  detail::Animate(anim.low.active, low_dragged ? 1.0f : 0.0f, 2.0f * theme.AnimSpeed);
  detail::Animate(anim.high.hover, near_high && !low_dragged ? 1.0f : 0.0f, theme.AnimSpeed);
  detail::Animate(anim.high.active, high_dragged ? 1.0f : 0.0f, 2.0f * theme.AnimSpeed);

  ImDrawList* dl = window->DrawList;
  const float rounding = split != nullptr ? ImGui::Scaled(3.0f) : th;
  draw_track_shadow(dl, r, th);
  if (split != nullptr) {
    dl->AddRectFilled(ImVec2(r.tx0, r.ty0), ImVec2(r.tx1, r.ty1), 0x78000000u, rounding);
    const float width = r.tx1 - r.tx0;
    // The cuts use the full track width, not the grab's shorter travel, so a value at min or max
    // leaves no sliver at the end. On a track from 100 to 300, 25 in 0..100 cuts at 150 while its
    // grab, with radius 8, sits at 154.
    const float cut_low = r.tx0 + fraction(static_cast<double>(*low), static_cast<double>(min), static_cast<double>(max)) * width;
    const float cut_high = r.tx0 + fraction(static_cast<double>(*high), static_cast<double>(min), static_cast<double>(max)) * width;
    const float half_gap = ImGui::Scaled(1.5f) / 2.0f;
    const float bounds[3][2] = {{r.tx0, cut_low - half_gap}, {cut_low + half_gap, cut_high - half_gap}, {cut_high + half_gap, r.tx1}};
    const ImDrawFlags corners[3] = {ImDrawFlags_RoundCornersLeft, ImDrawFlags_RoundCornersNone, ImDrawFlags_RoundCornersRight};
    dl->PushClipRect(ImVec2(r.tx0, r.ty0), ImVec2(r.tx1, r.ty1), true);
    for (int k = 0; k < 3; ++k) {
      const float a = bounds[k][0];
      const float b = bounds[k][1];
      // Drops segments that the gaps have eaten, such as the middle one when both values are
      // equal.
      if (b <= a) continue;
      dl->AddRectFilled(ImVec2(a, r.ty0), ImVec2(b, r.ty1), split[k].color);
      dl->AddRect(ImVec2(a, r.ty0), ImVec2(b, r.ty1), 0x14FFFFFFu, corners[k] == ImDrawFlags_RoundCornersNone ? 0.0f : rounding,
                  corners[k], 1.0f);
      if (split[k].label != nullptr && split[k].label[0] != '\0') {
        const ImVec2 ts = ImGui::CalcTextSize(split[k].label);
        // A label shows only where it fits whole with a little air; a dark copy one unit down and
        // right keeps it readable on light segments.
        if (b - a > ts.x + ImGui::Scaled(4.0f)) {
          const ImVec2 at(a + (b - a - ts.x) / 2.0f, r.ty0 + (th - ts.y) / 2.0f);
          dl->AddText(ImVec2(at.x + 1.0f, at.y + 1.0f), 0x78000000u, split[k].label);
          dl->AddText(at, 0xC8FFFFFFu, split[k].label);
        }
      }
    }
    dl->PopClipRect();
    dl->AddRect(ImVec2(r.tx0, r.ty0), ImVec2(r.tx1, r.ty1), 0x1EFFFFFFu, rounding, ImDrawFlags_RoundCornersAll, 1.0f);
  } else {
    if (mode != RangeTrackMode::Texture)
      dl->AddRectFilled(ImVec2(r.tx0, r.ty0), ImVec2(r.tx1, r.ty1), detail::ToU32(theme.SliderTrack), th);
    if (mode == RangeTrackMode::Plain) {
      if (low_x + 1.0f < high_x)
        dl->AddRectFilled(ImVec2(low_x, r.ty0), ImVec2(high_x, r.ty1), detail::ToU32(detail::Lerp(theme.AccentDark, theme.Accent, 0.7f)), th);
    } else {
      draw_track_image(dl, r, mode == RangeTrackMode::Colors, texture, left, right);
      dl->PushClipRect(ImVec2(r.tx0, r.ty0), ImVec2(r.tx1, r.ty1), true);
      // What lies outside the chosen range is dimmed over the finished image, inside the clip that
      // holds the shade to the track.
      const ImU32 dim = alpha_scaled(0x960F0F0Fu);
      if (low_x > r.tx0 + 0.5f) dl->AddRectFilled(ImVec2(r.tx0, r.ty0), ImVec2(low_x, r.ty1), dim);
      if (high_x < r.tx1 - 0.5f) dl->AddRectFilled(ImVec2(high_x, r.ty0), ImVec2(r.tx1, r.ty1), dim);
      dl->PopClipRect();
      vertical_marker(dl, low_x, r);
      vertical_marker(dl, high_x, r);
    }
    draw_track_outline(dl, r, th);
  }
  const float cy = (r.ty0 + r.ty1) / 2.0f;
  detail::DrawSliderGrab(dl, ImVec2(low_x, cy), anim.low);
  detail::DrawSliderGrab(dl, ImVec2(high_x, cy), anim.high);
  if (low_dragged) detail::DrawValueBubble(dl, low_x, r.frame, data_type_of<T>(), low, format);
  if (high_dragged) detail::DrawValueBubble(dl, high_x, r.frame, data_type_of<T>(), high, format);
  draw_label(dl, label, r);
  // Lets Dear ImGui's own queries, such as IsItemEdited, answer for this slider.
  if (changed) ImGui::MarkItemEdited(r.id);
  return changed;
}

}  // namespace

template <typename T>
bool RangeSliderT(const char* label, T* low, T* high, T min, T max, RangeTrackMode mode, ImTextureID texture, ImU32 left,
                  ImU32 right, const char* format) {
  return range_slider(label, low, high, min, max, mode, texture, left, right, format, nullptr);
}

template <typename T>
bool GradientSliderT(const char* label, T* value, T min, T max, GradientTrackMode mode, ImTextureID texture, ImU32 left,
                     ImU32 right, const char* format, ImGuiSliderFlags flags) {
  const int dim_mode = g_next_gradient_dim_mode;
  g_next_gradient_dim_mode = 0;  // for exactly one call, also when the window skips items
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const Theme& theme = Theme::Get();
  slider_row r;
  if (!lay_out_row(label, ImGui::Scaled(14.0f), true, r)) return false;
  detail::AnimState& anim = detail::GetAnimState(r.id);
  ImGuiContext& g = *GImGui;
  // Both the text field and the bubble need a format, so a null one is replaced first with the
  // type's default.
  if (format == nullptr) format = ImGui::DataTypeGetInfo(data_type_of<T>())->PrintFmt;
  const bool input_allowed = (flags & ImGuiSliderFlags_NoInput) == 0;
  bool text_entry = input_allowed && ImGui::TempInputIsActive(r.id);
  if (!text_entry) {
    const bool tab_focused = input_allowed && (g.LastItemData.StatusFlags & ImGuiItemStatusFlags_FocusedByTabbing) != 0;
    const bool clicked = r.hovered && g.IO.MouseClicked[0];
    if (tab_focused || clicked || g.NavActivateId == r.id || g.NavActivateInputId == r.id) {
      activate(r);
      // Tab, Ctrl with a click, or the navigation input key turn the slider into a text field; the
      // NoInput flag shuts off all three.
      if (input_allowed && (tab_focused || (clicked && g.IO.KeyCtrl) || g.NavActivateInputId == r.id)) text_entry = true;
    }
  }
  if (text_entry) {
    const bool clamp = (flags & ImGuiSliderFlags_AlwaysClamp) != 0;
    // During text entry the slider itself is not drawn. Typed values may leave min..max unless
    // AlwaysClamp hands over the limits.
    return ImGui::TempInputScalar(r.frame, r.id, label, data_type_of<T>(), value, format, clamp ? &min : nullptr, clamp ? &max : nullptr);
  }
  // The logarithm exists only above zero, so a range starting at or below it falls back to the
  // linear mapping.
  const bool logarithmic = (flags & ImGuiSliderFlags_Logarithmic) != 0 && min > 0;
  const double lo = static_cast<double>(min);
  const double hi = static_cast<double>(max);
  const auto t_of = [&](T v) {
    if (logarithmic) {
      if (hi == lo) return 0.0f;
      // Position by ratio: in 1..100, the value 10 is at 0.5. Values under the minimum are lifted
      // to it before the logarithm.
      return static_cast<float>(std::clamp((std::log(std::max(static_cast<double>(v), lo)) - std::log(lo)) / (std::log(hi) - std::log(lo)), 0.0, 1.0));
    }
    return fraction(static_cast<double>(v), lo, hi);
  };
  const float start = r.tx0 + r.gr;
  const float length = (r.tx1 - r.gr) - start;
  bool changed = false;
  const bool active = g.ActiveId == r.id;
  if (active && g.IO.MouseDown[0]) {
    const float t = length > 0.0f ? std::clamp((g.IO.MousePos.x - start) / length, 0.0f, 1.0f) : 0.0f;
    T v;
    if (logarithmic) {
      // The way back: in 1..100, t 0.5 gives exp(log(1) + 0.5 * log(100)) = 10. The clamp takes
      // off what rounding adds.
      const double e = std::exp(std::log(lo) + t * (std::log(hi) - std::log(lo)));
      if constexpr (std::is_same_v<T, int>)
        v = static_cast<int>(std::clamp(std::round(e), lo, hi));
      else
        v = static_cast<T>(std::clamp(e, lo, hi));
    } else {
      v = value_at(t, min, max);
    }
    changed = v != *value;
    *value = v;
  } else if (active) {
    ImGui::ClearActiveID();
  }
  const bool still_active = g.ActiveId == r.id;
  detail::Animate(anim.hover, r.hovered ? 1.0f : 0.0f, theme.AnimSpeed);
  detail::Animate(anim.active, still_active ? 1.0f : 0.0f, 2.0f * theme.AnimSpeed);
  const float x = start + t_of(*value) * length;

  ImDrawList* dl = window->DrawList;
  draw_track_shadow(dl, r, r.th);
  draw_track_image(dl, r, mode == GradientTrackMode::Colors, texture, left, right);
  if (dim_mode != 0) {
    dl->PushClipRect(ImVec2(r.tx0, r.ty0), ImVec2(r.tx1, r.ty1), true);
    if (dim_mode == 1)
      dl->AddRectFilled(ImVec2(r.tx0, r.ty0), ImVec2(x, r.ty1), 0x960F0F0Fu);
    else
      dl->AddRectFilled(ImVec2(x, r.ty0), ImVec2(r.tx1, r.ty1), 0x960F0F0Fu);
    dl->PopClipRect();
  }
  vertical_marker(dl, x, r);
  draw_track_outline(dl, r, r.th);
  detail::DrawSliderGrab(dl, ImVec2(x, (r.ty0 + r.ty1) / 2.0f), anim);
  if (still_active) detail::DrawValueBubble(dl, x, r.frame, data_type_of<T>(), value, format);
  draw_label(dl, label, r);
  if (changed) ImGui::MarkItemEdited(r.id);
  return changed;
}

// The template bodies are in a source file, so other source files can link only against these
// four; a further type needs its own line here and a matching entry in data_type_of.
template bool RangeSliderT<float>(const char*, float*, float*, float, float, RangeTrackMode, ImTextureID, ImU32, ImU32, const char*);
template bool RangeSliderT<int>(const char*, int*, int*, int, int, RangeTrackMode, ImTextureID, ImU32, ImU32, const char*);
template bool GradientSliderT<float>(const char*, float*, float, float, GradientTrackMode, ImTextureID, ImU32, ImU32, const char*,
                                     ImGuiSliderFlags);
template bool GradientSliderT<int>(const char*, int*, int, int, GradientTrackMode, ImTextureID, ImU32, ImU32, const char*, ImGuiSliderFlags);

// Plain mode reads neither the texture nor the two colours, hence null and zeros.
bool RangeSliderFloat(const char* label, float* low, float* high, float min, float max, const char* format, ImGuiSliderFlags) {
  return RangeSliderT(label, low, high, min, max, RangeTrackMode::Plain, nullptr, 0, 0, format);
}
bool RangeSliderFloat(const char* label, float* low, float* high, float min, float max, ImTextureID texture, const char* format,
                      ImGuiSliderFlags) {
  return RangeSliderT(label, low, high, min, max, RangeTrackMode::Texture, texture, 0, 0, format);
}
bool RangeSliderFloat(const char* label, float* low, float* high, float min, float max, ImU32 left, ImU32 right, const char* format,
                      ImGuiSliderFlags) {
  return RangeSliderT(label, low, high, min, max, RangeTrackMode::Colors, nullptr, left, right, format);
}
bool RangeSliderInt(const char* label, int* low, int* high, int min, int max, const char* format, ImGuiSliderFlags) {
  return RangeSliderT(label, low, high, min, max, RangeTrackMode::Plain, nullptr, 0, 0, format);
}
bool RangeSliderInt(const char* label, int* low, int* high, int min, int max, ImTextureID texture, const char* format, ImGuiSliderFlags) {
  return RangeSliderT(label, low, high, min, max, RangeTrackMode::Texture, texture, 0, 0, format);
}
bool RangeSliderInt(const char* label, int* low, int* high, int min, int max, ImU32 left, ImU32 right, const char* format,
                    ImGuiSliderFlags) {
  return RangeSliderT(label, low, high, min, max, RangeTrackMode::Colors, nullptr, left, right, format);
}
bool SplitRangeSlider(const char* label, float* low, float* high, float min, float max, const SplitSegment& below,
                      const SplitSegment& inside, const SplitSegment& above, const char* format, ImGuiSliderFlags) {
  // The order is fixed: range_slider pairs entry 0 with the stretch below `low`, 1 with the middle
  // and 2 with the one above `high`.
  const SplitSegment segments[3] = {below, inside, above};
  return range_slider(label, low, high, min, max, RangeTrackMode::Plain, nullptr, 0, 0, format, segments);
}
bool GradientSliderFloat(const char* label, float* value, float min, float max, ImTextureID texture, const char* format,
                         ImGuiSliderFlags flags) {
  return GradientSliderT(label, value, min, max, GradientTrackMode::Texture, texture, 0, 0, format, flags);
}
bool GradientSliderFloat(const char* label, float* value, float min, float max, ImU32 left, ImU32 right, const char* format,
                         ImGuiSliderFlags flags) {
  return GradientSliderT(label, value, min, max, GradientTrackMode::Colors, nullptr, left, right, format, flags);
}
bool GradientSliderInt(const char* label, int* value, int min, int max, ImTextureID texture, const char* format, ImGuiSliderFlags flags) {
  return GradientSliderT(label, value, min, max, GradientTrackMode::Texture, texture, 0, 0, format, flags);
}
bool GradientSliderInt(const char* label, int* value, int min, int max, ImU32 left, ImU32 right, const char* format,
                       ImGuiSliderFlags flags) {
  return GradientSliderT(label, value, min, max, GradientTrackMode::Colors, nullptr, left, right, format, flags);
}

}  // namespace ui
