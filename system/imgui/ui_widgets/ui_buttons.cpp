/*
 * Draws push buttons, a checkbox and radio buttons over Dear ImGui's own layout and input. Each
 * widget reserves its room, asks Dear ImGui about hover and press, moves its animation block one
 * step, then draws from the eased values rather than the raw states, so the look trails the input
 * by a few frames while the return value does not. The two push buttons share button_behaviour and
 * differ only in drawing; the checkbox runs the stock widget with invisible colours and paints
 * over its rectangle.
 */
#include "system/imgui/ui_widgets/ui_buttons.h"

#include <imgui_internal.h>

#include <algorithm>

#include "system/imgui/imgui_utils.h"
#include "system/imgui/ui_widgets/ui_anim.h"
#include "system/imgui/ui_widgets/ui_draw.h"
#include "system/imgui/ui_widgets/ui_locator.h"

namespace ui {
namespace {

struct button_look {
  ImGuiID id = 0;
  ImRect rect;
  ImVec2 caption;
  bool pressed = false;
  // Set only when button_behaviour returns true; both callers leave before reading it otherwise.
  detail::AnimState* anim = nullptr;
};

// Layout, input and animation shared by both push buttons; false when the item is not added.
bool button_behaviour(const char* label, const ImVec2& size_arg, button_look& out) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImGuiStyle& style = ImGui::GetStyle();
  out.id = window->GetID(label);
  out.caption = ImGui::CalcTextSize(label, nullptr, true);
  // The two axes are chosen separately: with a caption 50 wide and a horizontal padding of 8, a
  // size of (0, 30) gives a button of 66 by 30.
  const ImVec2 size(size_arg.x > 0.0f ? size_arg.x : out.caption.x + 2.0f * style.FramePadding.x,
                    size_arg.y > 0.0f ? size_arg.y : out.caption.y + 2.0f * style.FramePadding.y);
  out.rect = ImRect(window->DC.CursorPos, ImVec2(window->DC.CursorPos.x + size.x, window->DC.CursorPos.y + size.y));
  // The layout advances before ItemAdd can reject the item, so a button scrolled out of view still
  // takes its room and its neighbours stay in place.
  ImGui::ItemSize(size, style.FramePadding.y);
  if (!ImGui::ItemAdd(out.rect, out.id)) return false;
  locate_last_item(label);
  bool hovered = false;
  bool held = false;
  out.pressed = ImGui::ButtonBehavior(out.rect, out.id, &hovered, &held);
  out.anim = &detail::GetAnimState(out.id);
  detail::Animate(out.anim->hover, hovered ? 1.0f : 0.0f, Theme::Get().AnimSpeed);
  // The press eases at twice the hover's rate, so that a short click still shows.
  detail::Animate(out.anim->active, held ? 1.0f : 0.0f, 2.0f * Theme::Get().AnimSpeed);
  return true;
}

// Centres the caption: 60 wide in a button of 100, it starts 20 from the left. A caption wider
// than its button gives a negative offset and overhangs both sides equally.
ImVec2 caption_pos(const button_look& look) {
  const ImVec2 size = look.rect.GetSize();
  return ImVec2(look.rect.Min.x + (size.x - look.caption.x) * 0.5f, look.rect.Min.y + (size.y - look.caption.y) * 0.5f);
}

}  // namespace

bool Button(const char* label, const ImVec2& size) {
  button_look look;
  if (!button_behaviour(label, size, look)) return false;
  const Theme& theme = Theme::Get();
  const detail::AnimState& a = *look.anim;
  detail::RaisedFrame frame;
  // The shadow is switched rather than faded: it goes once the press is halfway in, which makes
  // the button look pushed down.
  frame.shadow = a.active < 0.5f;
  // The press is blended over the hover result, so at active 1 the colour is the pressed one
  // whatever the hover. Swapping the two would let the hover tint a held button.
  frame.top = detail::Lerp(detail::Lerp(theme.FrameTop, theme.FrameTopHovered, a.hover), theme.FrameTopActive, a.active);
  frame.bottom = detail::Lerp(detail::Lerp(theme.FrameBottom, theme.FrameTop, a.hover), theme.FrameBottom, a.active);
  frame.glow = a.hover;
  ImDrawList* draw_list = ImGui::GetCurrentWindow()->DrawList;
  detail::DrawRaisedFrame(draw_list, look.rect.Min, look.rect.Max, frame);
  // The text ends where FindRenderedTextEnd finds "##", the same cut CalcTextSize made for the
  // width, so an identifier suffix is neither measured nor drawn.
  draw_list->AddText(caption_pos(look), detail::ToU32(theme.Text), label, ImGui::FindRenderedTextEnd(label));
  return look.pressed;
}

// Same behaviour as Button, but with its own fixed blues in place of the theme's frame colours.
bool AccentButton(const char* label, const ImVec2& size) {
  button_look look;
  if (!button_behaviour(label, size, look)) return false;
  const detail::AnimState& a = *look.anim;
  const float r = ImGui::Scaled(Theme::Get().Rounding);
  const float alpha = ImGui::GetStyle().Alpha;
  ImDrawList* draw_list = ImGui::GetCurrentWindow()->DrawList;
  if (a.active < 0.5f) detail::DrawDropShadow(draw_list, look.rect.Min, look.rect.Max, r);
  // Packed directly: the style alpha is already in these colours.
  const auto pack = [](const ImVec4& c) { return ImGui::ColorConvertFloat4ToU32(c); };
  const ImVec4 top = detail::Lerp(detail::Lerp(ImVec4(0.16f, 0.36f, 0.52f, alpha), ImVec4(0.20f, 0.42f, 0.60f, alpha), a.hover),
                                  ImVec4(0.08f, 0.22f, 0.34f, alpha), a.active);
  const ImVec4 bottom = detail::Lerp(detail::Lerp(ImVec4(0.10f, 0.26f, 0.40f, alpha), ImVec4(0.16f, 0.36f, 0.52f, alpha), a.hover),
                                     ImVec4(0.10f, 0.26f, 0.40f, alpha), a.active);
  detail::DrawGradientRect(draw_list, look.rect.Min, look.rect.Max, pack(top), pack(bottom), r);
  // The added 0.5 rounds to the nearest step instead of truncating: at full alpha 0.6 * 255 + 0.5
  // is 153.5, stored as 153.
  draw_list->AddRect(look.rect.Min, look.rect.Max, IM_COL32(77, 140, 191, static_cast<int>(0.6f * alpha * 255.0f + 0.5f)), r,
                     ImDrawFlags_RoundCornersAll, 1.0f);
  if (a.hover >= 0.01f) {
    const float glow = std::min(1.0f, 0.4f * a.hover) * alpha;
    // The ring lies one pixel outside the button, and its radius grows by the same pixel so that
    // the two corner curves stay concentric.
    draw_list->AddRect(ImVec2(look.rect.Min.x - 1.0f, look.rect.Min.y - 1.0f), ImVec2(look.rect.Max.x + 1.0f, look.rect.Max.y + 1.0f),
                       IM_COL32(77, 153, 217, static_cast<int>(glow * 255.0f + 0.5f)), r + 1.0f, ImDrawFlags_RoundCornersAll, 1.5f);
  }
  // The caption stays opaque under a faded style: it is the call to action.
  draw_list->AddText(caption_pos(look), 0xFFFFF0E6u, label, ImGui::FindRenderedTextEnd(label));
  return look.pressed;
}

bool Checkbox(const char* label, bool* value) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const Theme& theme = Theme::Get();
  const ImGuiStyle& style = ImGui::GetStyle();
  const float f = ImGui::GetFrameHeight();
  const ImVec2 caption = ImGui::CalcTextSize(label, nullptr, true);
  // The stock checkbox derives the same identifier from the label, so the animation block is keyed
  // like the item itself.
  const ImGuiID id = window->GetID(label);

  // Dear ImGui's checkbox does the layout and the toggle; its own drawing is made invisible.
  constexpr ImGuiCol hidden[] = {ImGuiCol_Text, ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive,
                                 ImGuiCol_Border, ImGuiCol_CheckMark};
  for (ImGuiCol col : hidden) ImGui::PushStyleColor(col, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
  const bool toggled = ImGui::Checkbox(label, value);
  locate_last_item(label);
  // The colours must be popped before the caption is drawn below: RenderText takes ImGuiCol_Text
  // from the style and would draw it invisible too.
  ImGui::PopStyleColor(IM_ARRAYSIZE(hidden));

  const ImVec2 box_min = ImGui::GetItemRectMin();
  // The item's rectangle spans box and caption; the box is the square of one frame height at its
  // left end.
  const ImVec2 box_max(box_min.x + f, box_min.y + f);
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  const bool held = ImGui::IsItemActive();
  detail::AnimState& a = detail::GetAnimState(id);
  detail::Animate(a.hover, hovered ? 1.0f : 0.0f, theme.AnimSpeed);
  detail::Animate(a.active, held ? 1.0f : 0.0f, 2.0f * theme.AnimSpeed);
  // Read after the stock checkbox has run, so the mark starts moving on the very frame of the
  // click.
  detail::Animate(a.state, *value ? 1.0f : 0.0f, theme.AnimSpeed);

  ImDrawList* draw_list = window->DrawList;
  const float r = ImGui::Scaled(theme.Rounding);
  detail::DrawDropShadow(draw_list, box_min, box_max, r);
  ImVec4 top = detail::Lerp(theme.FrameTop, theme.Accent, a.state);
  ImVec4 bottom = detail::Lerp(theme.FrameBottom, theme.AccentDark, a.state);
  // Lightens both gradient ends by up to 0.04 per channel, leaving their alpha alone.
  if (a.hover > 0.01f) {
    const float lift = 0.04f * a.hover;
    for (ImVec4* c : {&top, &bottom}) {
      c->x += lift;
      c->y += lift;
      c->z += lift;
    }
  }
  detail::DrawGradientRect(draw_list, box_min, box_max, detail::ToU32(top), detail::ToU32(bottom), r);
  detail::DrawBorder(draw_list, box_min, box_max, r, theme);
  // A checked box is already in the accent colour, so its hover glow is halved: full hover gives
  // 1.0 unchecked and 0.5 checked.
  detail::DrawGlowBorder(draw_list, box_min, box_max, r, theme.AccentGlow, a.hover * (1.0f - 0.5f * a.state));

  if (a.state >= 0.01f) {
    // The mark grows out of the box's centre with the state. For a box of 20 fully checked, s is
    // 10 and the stroke runs through (-6, -0.5), (-1, 4.5) and (7, -5) from the centre.
    const float s = f * 0.5f * a.state;
    const ImVec2 c((box_min.x + box_max.x) * 0.5f, (box_min.y + box_max.y) * 0.5f);
    const ImVec2 p1(c.x - 0.6f * s, c.y - 0.05f * s);
    const ImVec2 p2(c.x - 0.1f * s, c.y + 0.45f * s);
    const ImVec2 p3(c.x + 0.7f * s, c.y - 0.5f * s);
    // A faded window fades the mark twice: once here, once through the style alpha in the packing.
    const float alpha = style.Alpha >= 0.999f ? 1.0f : static_cast<float>(static_cast<int>(style.Alpha * 255.0f)) / 255.0f;
    const ImU32 mark = detail::ToU32(ImVec4(1.0f, 1.0f, 1.0f, alpha * std::min(1.0f, a.state)));
    const float thickness = ImGui::Scaled(theme.CheckThickness);
    draw_list->AddLine(p1, p2, mark, thickness);
    draw_list->AddLine(p2, p3, mark, thickness);
  }
  // A label such as "##id" measures 0 wide and gets no caption.
  if (caption.x > 0.0f)
    ImGui::RenderText(ImVec2(box_max.x + style.ItemInnerSpacing.x, box_min.y + style.FramePadding.y), label);
  return toggled;
}

// Only reports the press: `active` is the caller's, so the dot starts to move once the caller
// passes the new choice.
bool RadioButton(const char* label, bool active) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const Theme& theme = Theme::Get();
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiID id = window->GetID(label);
  const float f = ImGui::GetFrameHeight();
  const ImVec2 caption = ImGui::CalcTextSize(label, nullptr, true);
  const ImVec2 p0 = window->DC.CursorPos;
  // The caption belongs to the clickable area. With a frame height of 20, a caption of 50 and an
  // inner spacing of 4 it is 74 wide; without a caption it is the bare square of 20.
  const ImRect rect(p0, ImVec2(p0.x + f + (caption.x > 0.0f ? caption.x + style.ItemInnerSpacing.x : 0.0f), p0.y + f));
  ImGui::ItemSize(rect, style.FramePadding.y);
  if (!ImGui::ItemAdd(rect, id)) return false;
  locate_last_item(label);
  bool hovered = false;
  bool held = false;
  const bool pressed = ImGui::ButtonBehavior(rect, id, &hovered, &held);
  detail::AnimState& a = detail::GetAnimState(id);
  detail::Animate(a.hover, hovered ? 1.0f : 0.0f, theme.AnimSpeed);
  detail::Animate(a.active, held ? 1.0f : 0.0f, 2.0f * theme.AnimSpeed);
  detail::Animate(a.state, active ? 1.0f : 0.0f, theme.AnimSpeed);

  ImDrawList* draw_list = window->DrawList;
  const float R = f / 2.0f;
  const ImVec2 c(p0.x + R, p0.y + R);
  const ImVec4 shadow(theme.Shadow.x, theme.Shadow.y, theme.Shadow.z, 0.35f);
  draw_list->AddCircleFilled(ImVec2(c.x, c.y + ImGui::Scaled(1.4f)), R + ImGui::Scaled(0.8f), detail::ToU32(shadow), 24);
  const ImVec4 body = detail::Lerp(detail::Lerp(theme.FrameTop, theme.FrameTopHovered, 0.65f * a.hover), theme.AccentDark, 0.22f * a.state);
  draw_list->AddCircleFilled(c, R, detail::ToU32(body), 24);
  draw_list->AddCircle(c, R - ImGui::Scaled(0.8f), detail::ToU32(detail::Lerp(theme.Border, theme.Accent, 0.9f * a.state)), 24, 1.2f);
  // Clamped because hover and press add up to 1.35 when both are full.
  const float g = std::clamp(a.hover + 0.35f * a.active, 0.0f, 1.0f);
  if (g > 0.01f) {
    const ImVec4 glow(theme.AccentGlow.x, theme.AccentGlow.y, theme.AccentGlow.z, g * 0.35f);
    draw_list->AddCircle(c, R + ImGui::Scaled(1.0f), detail::ToU32(glow), 24, 1.5f);
  }
  if (a.state > 0.01f) {
    ImVec4 dot = detail::Lerp(theme.AccentDark, theme.Accent, a.state);
    dot.w *= a.state;
    // The radius has a floor, so a dot just appearing is a small disc and not a speck; its alpha,
    // scaled by the state above, does the fading in.
    draw_list->AddCircleFilled(c, std::max(R * 0.46f * a.state, ImGui::Scaled(1.8f)), detail::ToU32(dot), 20);
  }
  if (caption.x > 0.0f)
    draw_list->AddText(ImVec2(p0.x + f + style.ItemInnerSpacing.x, p0.y + style.FramePadding.y), detail::ToU32(theme.Text), label,
                       ImGui::FindRenderedTextEnd(label));
  return pressed;
}

// Pressing the button already chosen returns true as well, with `*value` left unwritten, so the
// result means pressed and not changed.
bool RadioButton(const char* label, int* value, int button_value) {
  const bool pressed = RadioButton(label, *value == button_value);
  if (pressed && *value != button_value) *value = button_value;
  return pressed;
}

}  // namespace ui
