/*
 * Draws three immediate-mode controls: a bar of equal-width tabs, a centred bar of segments sized
 * to their text, and a title bar that moves and closes its window. The first hit-tests the mouse
 * itself within a single item, the second submits one invisible button per segment, and the third
 * runs two button behaviours side by side. The selection and the open flag belong to the caller
 * and are written in place. What must outlive a frame sits in the tab animation states and, for
 * the window drag, in the window's own storage.
 */
#include "system/imgui/ui_widgets/ui_tabs.h"

#include <imgui_internal.h>

#include <algorithm>

#include "system/imgui/imgui_utils.h"
#include "system/imgui/ui_widgets/ui_anim.h"
#include "system/imgui/ui_widgets/ui_draw.h"
#include "system/imgui/ui_widgets/ui_locator.h"

namespace ui {
namespace {

// Whether the title bar's drag has passed the drag threshold, kept beside the drag identifier.
constexpr ImGuiID title_drag_started_key_offset = 0x55495F44u;

// For packed colours that have not been through the style. Only the alpha byte changes: 200 at a
// style alpha of 0.5 becomes 100.
ImU32 with_style_alpha(ImU32 colour) {
  const float alpha = ImGui::GetStyle().Alpha;
  if (alpha >= 0.999f) return colour;
  const auto a = static_cast<ImU32>(static_cast<float>(colour >> IM_COL32_A_SHIFT) * alpha);
  return (colour & ~IM_COL32_A_MASK) | (a << IM_COL32_A_SHIFT);
}

}  // namespace

// Returns true on any click on a tab, including the one already selected. With fewer than two tabs
// there is nothing to switch, so no space is taken and the selection is left alone.
bool TabSwitch(const char* str_id, int* selected, const char* const tabs[], int count) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (count < 2 || window->SkipItems) return false;
  const Theme& theme = Theme::Get();
  const float r = ImGui::Scaled(theme.Rounding);
  const float h = ImGui::Scaled(26.0f);
  const float gap = ImGui::Scaled(2.0f);
  const float u = ImGui::Scaled(2.5f);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 p0 = window->DC.CursorPos;
  const ImRect bar(p0, ImVec2(p0.x + avail.x, p0.y + h));
  const ImGuiID id = window->GetID(str_id);
  ImGui::ItemSize(bar.GetSize(), ImGui::GetStyle().FramePadding.y);
  if (!ImGui::ItemAdd(bar, id)) return false;
  // Equal shares of what the gaps leave: 304 wide with three tabs and a gap of 2 gives 100 each,
  // starting at 0, 102 and 204.
  const float tw = (avail.x - static_cast<float>(count - 1) * gap) / static_cast<float>(count);
  // Asked once, directly after ItemAdd, because it refers to the last item. It also rules out a
  // pointer that is over another window covering the bar.
  const bool bar_hovered = ImGui::IsItemHovered();
  const bool clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left, false);
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  ImDrawList* draw_list = window->DrawList;
  draw_list->AddRectFilled(bar.Min, bar.Max, 0xC80E0C0Cu, r);
  bool changed = false;
  for (int i = 0; i < count; ++i) {
    const float x = p0.x + static_cast<float>(i) * (tw + gap);
    const ImVec2 tmin(x, p0.y);
    const ImVec2 tmax(x + tw, p0.y + h);
    locate_item(tabs[i], ImRect(tmin, tmax));
    detail::AnimState& a = detail::GetTabAnimState(id, i);
    // The right and bottom edges are exclusive, and a pointer in the gap between two tabs is over
    // neither.
    const bool under = bar_hovered && mouse.x >= tmin.x && mouse.x < tmax.x && mouse.y >= tmin.y && mouse.y < tmax.y;
    // The selection changes before this tab's animation target is chosen below, so the new tab
    // starts to light up in the frame of the click.
    if (under && clicked) {
      *selected = i;
      changed = true;
    }
    detail::Animate(a.hover, under ? 1.0f : 0.0f, theme.AnimSpeed);
    detail::Animate(a.active, i == *selected ? 1.0f : 0.0f, theme.AnimSpeed);
    const float sel = a.active;
    if (sel > 0.01f) {
      // Colour and alpha are scaled together, so the background fades in with the selection level.
      const auto scaled = [sel](const ImVec4& c) { return ImVec4(c.x * sel, c.y * sel, c.z * sel, c.w * sel); };
      detail::DrawGradientRect(draw_list, tmin, tmax, detail::ToU32(scaled(theme.FrameTop)), detail::ToU32(scaled(theme.FrameBottom)), r);
    }
    // The hover tint gives way once the tab is at least half selected, where the selected
    // background carries the highlight.
    if (a.hover > 0.01f && sel < 0.5f)
      draw_list->AddRectFilled(tmin, tmax, IM_COL32(255, 255, 255, static_cast<int>(a.hover * 12.0f)), r);
    if (sel > 0.01f) {
      // The underline widens as the tab becomes selected: its inset on each side is 6 scaled
      // pixels near level 0, 3 at 0.5 and none at 1.
      const float inset = ImGui::Scaled(6.0f) * (1.0f - sel);
      ImVec4 line = theme.Accent;
      line.w *= std::min(1.0f, sel);
      draw_list->AddRectFilled(ImVec2(tmin.x + inset, tmax.y - u), ImVec2(tmax.x - inset, tmax.y), detail::ToU32(line), ImGui::Scaled(1.5f));
    }
    const char* end = ImGui::FindRenderedTextEnd(tabs[i]);
    const ImVec2 ts = ImGui::CalcTextSize(tabs[i], end);
    // Hover moves the text halfway from its current shade to the full text colour, which changes
    // nothing on a fully selected tab.
    const ImVec4 text = detail::Lerp(detail::Lerp(theme.TextMuted, theme.Text, sel), theme.Text, 0.5f * a.hover);
    draw_list->AddText(ImVec2(tmin.x + (tw - ts.x) * 0.5f, tmin.y + (h - ts.y) * 0.5f), detail::ToU32(text), tabs[i], end);
  }
  return changed;
}

// Returns true when a segment is pressed, even the selected one. A width of zero or less means the
// available content width.
bool SegmentedTabs(const char* str_id, int* selected, const char* const segments[], int count, float width) {
  if (count <= 0 || segments == nullptr || selected == nullptr || ImGui::GetCurrentWindow()->SkipItems) return false;
  // The unsigned cast catches negative indices too, since -1 becomes a huge number. An index out
  // of range is reset to 0 without being reported as a press.
  if (static_cast<unsigned>(*selected) >= static_cast<unsigned>(count)) *selected = 0;
  // Pushed before any measuring so that widths match the text as drawn; every return below has to
  // pop it.
  ImGui::PushFontScale(0.92f);
  const float w = width > 0.0f ? width : ImGui::GetContentRegionAvail().x;
  if (w <= 1.0f) {
    ImGui::PopFont();
    return false;
  }
  const float pad = ImGui::Scaled(3.0f);
  float seg_pad = ImGui::Scaled(15.0f);
  const float min_pad = ImGui::Scaled(8.0f);
  const float h = ImGui::Scaled(26.0f);
  const auto text_of = [&](int k) { return segments[k] != nullptr ? segments[k] : ""; };
  float text_sum = 0.0f;
  for (int k = 0; k < count; ++k) text_sum += ImGui::CalcTextSize(text_of(k), nullptr, false).x;
  const float avail = std::max(1.0f, w - ImGui::Scaled(4.0f));
  // Side padding shrinks when the segments do not fit. At scale 1 with 200 available, three
  // segments and 110 of text need 90 + 110 + 6 = 206, so the padding drops from 15 to (200 - 110 -
  // 6) / 6 = 14. It stops at 8, after which the segments may run past the bar and are cut by the
  // clip rectangle.
  if (avail < 2.0f * seg_pad * static_cast<float>(count) + text_sum + 2.0f * pad)
    seg_pad = std::max((avail - text_sum - 2.0f * pad) / (2.0f * static_cast<float>(count)), min_pad);
  float seg_sum = 0.0f;
  for (int k = 0; k < count; ++k) seg_sum += ImGui::CalcTextSize(text_of(k), nullptr, false).x + 2.0f * seg_pad;

  const ImVec2 c = ImGui::GetCursorScreenPos();
  // Reserves the full strip in the layout first. The buttons are then placed on top of it by hand,
  // and the position saved here lets the cursor return afterwards.
  ImGui::Dummy(ImVec2(w, h));
  const ImVec2 after = ImGui::GetCursorScreenPos();
  const float bar_w = std::min(avail, seg_sum + 2.0f * pad);
  const float bar_x = c.x + std::max(0.0f, (w - bar_w) / 2.0f);
  ImDrawList* draw_list = ImGui::GetWindowDrawList();
  draw_list->PushClipRect(c, ImVec2(c.x + w, c.y + h), true);
  draw_list->AddRectFilled(ImVec2(bar_x, c.y), ImVec2(bar_x + bar_w, c.y + h), 0xEE130F0Du, ImGui::Scaled(11.0f));
  draw_list->AddRect(ImVec2(bar_x, c.y), ImVec2(bar_x + bar_w, c.y + h), 0xB95B4F48u, ImGui::Scaled(11.0f), 0, 1.0f);
  bool pressed_any = false;
  ImGui::PushID(str_id);
  float x = bar_x + pad;
  for (int k = 0; k < count; ++k) {
    const ImVec2 ts = ImGui::CalcTextSize(text_of(k), nullptr, false);
    const ImVec2 size(ts.x + 2.0f * seg_pad, h - 2.0f * pad);
    const ImVec2 smin(x, c.y + pad);
    const ImVec2 smax(x + size.x, smin.y + size.y);
    ImGui::SetCursorScreenPos(smin);
    // The buttons share one name, so the index is what keeps their identifiers apart. The padding
    // floor keeps their width above zero even for an empty label, as InvisibleButton requires.
    ImGui::PushID(k);
    const bool pressed = ImGui::InvisibleButton("##segmented_tab", size, ImGuiButtonFlags_MouseButtonLeft);
    ImGui::SetItemAllowOverlap();
    const bool hovered = ImGui::IsItemHovered();
    locate_last_item(text_of(k));
    ImGui::PopID();
    if (pressed) {
      *selected = k;
      pressed_any = true;
    }
    // Evaluated after the press is handled, so a pressed segment is drawn as selected at once.
    const bool is_selected = k == *selected;
    if (is_selected) {
      draw_list->AddRectFilled(smin, smax, 0xF54A413Cu, ImGui::Scaled(9.0f));
      draw_list->AddRect(smin, smax, 0xDC786A62u, ImGui::Scaled(9.0f), 0, 1.0f);
    } else if (hovered) {
      draw_list->AddRectFilled(smin, smax, 0x96372D28u, ImGui::Scaled(9.0f));
    }
    // A separator stands at a segment's left edge, except on the first one and on both sides of
    // the selected one. With four segments and index 1 selected, only index 3 gets a line.
    if (k >= 1 && !is_selected && k != *selected + 1)
      draw_list->AddLine(ImVec2(smin.x, smin.y + ImGui::Scaled(6.0f)), ImVec2(smin.x, smax.y - ImGui::Scaled(6.0f)), 0xAA51463Fu, 1.0f);
    const ImU32 text = is_selected ? 0xFFFAF6F3u : hovered ? 0xF8DFD4CDu : 0xEBBCB0A8u;
    draw_list->AddText(ImVec2(smin.x + (size.x - ts.x) * 0.5f, smin.y + (size.y - ts.y) * 0.5f), text, text_of(k));
    x += size.x;
  }
  ImGui::PopID();
  draw_list->PopClipRect();
  // Each button moved the cursor, so it goes back below the strip. The empty item then becomes the
  // last item, and item queries after this call no longer refer to the final segment.
  ImGui::SetCursorScreenPos(after);
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
  ImGui::PopFont();
  return pressed_any;
}

// Returns whether the window should stay open. Paths that stop early give back the caller's
// current flag, or true without one, and leave layout unfilled.
bool WindowTitleBar(const char* title, bool* open, float height, WindowTitleBarLayout* layout) {
  const bool fallback = open == nullptr || *open;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return fallback;
  const Theme& theme = Theme::Get();
  if (height <= 0.0f) height = ImGui::GetFrameHeight() + ImGui::Scaled(2.0f);
  // Both identifiers below are hashed under this scope, so every later return has to pop it.
  ImGui::PushID(title != nullptr ? title : "WindowTitleBar");
  const ImGuiID drag_id = window->GetID("##ui_window_titlebar_drag");
  const ImGuiIO& io = ImGui::GetIO();
  ImGuiStorage& storage = window->StateStorage;
  const ImGuiID started_key = drag_id + title_drag_started_key_offset;
  // Acts on the press that ButtonBehavior recorded in an earlier frame. Moving the window before
  // the cursor position is read lets the bar be laid out at the new place in this frame.
  if (ImGui::GetActiveID() == drag_id && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
    // The drag threshold holds the window still for the first pixels; once passed, the window
    // catches up with the whole travel since the press, so it stays under the pointer.
    const bool started = storage.GetBool(started_key, false);
    // For a press at x = 100 whose threshold is passed at 107, the first move is 7; when the
    // pointer then reaches 110, the move is the frame's delta of 3, for 10 in total.
    const ImVec2 move = started ? io.MouseDelta
                                : ImVec2(io.MousePos.x - io.MouseClickedPos[0].x, io.MousePos.y - io.MouseClickedPos[0].y);
    storage.SetBool(started_key, true);
    if (move.x != 0.0f || move.y != 0.0f) {
      const ImVec2 pos = ImGui::GetWindowPos();
      ImGui::SetWindowPos(ImVec2(pos.x + move.x, pos.y + move.y), ImGuiCond_Always);
    }
  } else if (ImGui::GetActiveID() != drag_id) {
    // Cleared only once the bar is no longer the active item, so the next press has to pass the
    // threshold afresh.
    storage.SetBool(started_key, false);
  }
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 p0 = window->DC.CursorPos;
  const ImRect bar(p0, ImVec2(p0.x + avail.x, p0.y + height));
  if (avail.x <= 1.0f) {
    ImGui::PopID();
    return fallback;
  }
  ImGui::ItemSize(bar.GetSize());
  if (!ImGui::ItemAdd(bar, drag_id)) {
    ImGui::PopID();
    return fallback;
  }
  if (title != nullptr) locate_last_item(title);
  const float pad = ImGui::Scaled(4.0f);
  // The close square is limited by the bar's height or by the text line, whichever is smaller: at
  // scale 1 a height of 24 allows 16, even if a 13 pixel line would allow 20.
  const float cs = std::min(height - 2.0f * pad, ImGui::GetTextLineHeight() + ImGui::Scaled(7.0f));
  const ImVec2 close_min(bar.Max.x - pad - cs, bar.Min.y + (height - cs) / 2.0f);
  const ImRect close(close_min, ImVec2(close_min.x + cs, close_min.y + cs));
  // The drag area stops short of the close square so that the two do not compete for a press. The
  // space is kept even when there is no close button.
  const ImRect drag(bar.Min, ImVec2(close.Min.x - ImGui::Scaled(4.0f), bar.Max.y));
  if (layout != nullptr) *layout = {bar.Min, bar.Max, drag.Min, drag.Max};
  bool drag_hovered = false;
  bool drag_held = false;
  // A press here makes drag_id the active item, which is what the move code at the top looks for
  // on the following frames.
  ImGui::ButtonBehavior(drag, drag_id, &drag_hovered, &drag_held, ImGuiButtonFlags_NoNavFocus | ImGuiButtonFlags_AllowItemOverlap);
  // Without it the close square, added after the bar, is never hovered.
  ImGui::SetItemAllowOverlap();
  bool close_pressed = false;
  bool close_hovered = false;
  bool close_held = false;
  if (open != nullptr) {
    const ImGuiID close_id = window->GetID("##ui_window_titlebar_close");
    if (ImGui::ItemAdd(close, close_id)) {
      locate_last_item("##ui_window_titlebar_close");
      // Counts only when both press and release land on the square, so sliding off before letting
      // go cancels the close.
      close_pressed = ImGui::ButtonBehavior(close, close_id, &close_hovered, &close_held,
                                            ImGuiButtonFlags_NoNavFocus | ImGuiButtonFlags_AllowItemOverlap |
                                                ImGuiButtonFlags_PressedOnClickRelease);
    }
  }
  ImDrawList* draw_list = window->DrawList;
  if (title != nullptr && title[0] != '\0') {
    const ImVec2 ts = ImGui::CalcTextSize(title, nullptr, true);
    // A long title is cut before it reaches the close square.
    const ImVec4 clip(bar.Min.x, bar.Min.y, close.Min.x - ImGui::Scaled(8.0f), bar.Max.y);
    draw_list->AddText(nullptr, 0.0f, ImVec2(bar.Min.x + ImGui::Scaled(10.0f), bar.Min.y + (height - ts.y) / 2.0f),
                       detail::ToU32(theme.Text), title, ImGui::FindRenderedTextEnd(title), 0.0f, &clip);
  }
  // Without a flag there is nothing to close, so the cross is not drawn and the window always
  // counts as open.
  if (open == nullptr) {
    ImGui::PopID();
    return true;
  }
  if (close_hovered || close_held)
    draw_list->AddRectFilled(close.Min, close.Max, with_style_alpha(close_held ? 0xD23838A0u : 0xB9303078u), ImGui::Scaled(3.0f));
  const ImVec2 centre = close.GetCenter();
  const float half = 0.22f * cs;
  const ImU32 cross = close_hovered ? with_style_alpha(0xFFF5F5F5u) : detail::ToU32(theme.TextMuted);
  const float thickness = ImGui::Scaled(1.7f);
  draw_list->AddLine(ImVec2(centre.x - half, centre.y - half), ImVec2(centre.x + half, centre.y + half), cross, thickness);
  draw_list->AddLine(ImVec2(centre.x - half, centre.y + half), ImVec2(centre.x + half, centre.y - half), cross, thickness);
  ImGui::PopID();
  // The flag is cleared only after the bar is fully drawn and the identifier scope popped, and the
  // caller learns of it in the same frame.
  if (close_pressed) {
    *open = false;
    return false;
  }
  return *open;
}

}  // namespace ui
