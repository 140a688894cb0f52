/*
 * Draws a combo as a single frame holding label, current entry and arrow, and opens a popup of
 * entries under it. The public overloads only differ in how an entry is fetched: combo_list takes
 * that as a function, shows the frame through combo_frame, lists the entries while the popup is
 * open and closes with EndCombo. BeginCombo hands the same frame to callers who fill the popup
 * themselves.
 */
#include "system/imgui/ui_widgets/ui_combo.h"

#include <imgui_internal.h>

#include <cstring>

#include "system/imgui/imgui_utils.h"
#include "system/imgui/ui_widgets/ui_anim.h"
#include "system/imgui/ui_widgets/ui_draw.h"
#include "system/imgui/ui_widgets/ui_locator.h"

namespace ui {
namespace {

// Must equal the number of colours combo_frame pushes once the popup is open, since EndCombo pops
// this many.
constexpr int combo_popup_colours = 3;

// Walks entries that each end in a zero, up to an empty one. In "Low\0High\0\0" index 1 gives
// "High"; index 2 and negative ones give "".
const char* zero_separated_entry(const char* items, int index) {
  if (index < 0) return "";
  const char* entry = items;
  for (int i = 0; *entry != '\0'; ++i) {
    if (i == index) return entry;
    entry += std::strlen(entry) + 1;
  }
  return "";
}

// The closed frame and the popup; true while the popup is open (with its colours pushed).
bool combo_frame(const char* label, const char* preview) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const Theme& theme = Theme::Get();
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiID id = window->GetID(label);
  detail::AnimState& anim = detail::GetAnimState(id);
  const float w = ImGui::CalcItemWidth();
  const float f = ImGui::GetFrameHeight();
  const ImVec2 p0 = window->DC.CursorPos;
  const ImRect frame(p0, ImVec2(p0.x + w, p0.y + f));
  const ImVec2 label_size = ImGui::CalcTextSize(label, nullptr, true);
  ImGui::ItemSize(ImVec2(w, f), style.FramePadding.y);
  if (!ImGui::ItemAdd(frame, id)) return false;
  locate_last_item(label);
  bool hovered = false;
  bool held = false;
  // PressedOnClick reacts when the mouse button goes down, where the default waits for its
  // release.
  const bool pressed = ImGui::ButtonBehavior(frame, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
  detail::Animate(anim.hover, hovered ? 1.0f : 0.0f, theme.AnimSpeed);

  ImDrawList* draw_list = window->DrawList;
  detail::RaisedFrame look;
  look.top = detail::Lerp(theme.FrameTop, theme.FrameTopHovered, anim.hover);
  look.bottom = detail::Lerp(theme.FrameBottom, theme.FrameTop, anim.hover);
  look.glow = anim.hover;
  detail::DrawRaisedFrame(draw_list, frame.Min, frame.Max, look);

  const bool has_preview = preview != nullptr && preview[0] != '\0';
  const ImVec2 clip_min(p0.x + style.FramePadding.x, p0.y);
  // Keeps the text out of the square at the right end, one frame height wide, where the arrow is
  // drawn.
  const ImVec2 clip_max(p0.x + w - f - style.FramePadding.x, p0.y + f);
  draw_list->PushClipRect(clip_min, clip_max, true);
  ImVec2 pos(p0.x + style.FramePadding.x, p0.y + style.FramePadding.y);
  const ImU32 muted = detail::ToU32(theme.TextMuted);
  if (label_size.x > 0.0f) {
    draw_list->AddText(pos, muted, label, ImGui::FindRenderedTextEnd(label));
    pos.x += label_size.x;
    if (has_preview) {
      draw_list->AddText(pos, muted, ": ");
      pos.x += ImGui::CalcTextSize(": ").x;
    }
  }
  if (has_preview && pos.x < clip_max.x) draw_list->AddText(pos, detail::ToU32(theme.Text), preview);
  draw_list->PopClipRect();

  const float s = ImGui::Scaled(3.0f);
  const ImVec2 c(p0.x + w - f / 2.0f, p0.y + f / 2.0f);
  draw_list->AddTriangleFilled(ImVec2(c.x - s, c.y - 0.4f * s), ImVec2(c.x + s, c.y - 0.4f * s), ImVec2(c.x, c.y + 0.6f * s), muted);

  // Seeding the hash with the combo's identifier gives each combo its own popup although the name
  // is the same.
  const ImGuiID popup_id = ImHashStr("##ComboPopup", 0, id);
  if (pressed) ImGui::OpenPopupEx(popup_id);
  // On false Dear ImGui has no popup to end, so the colours are pushed only after this test and
  // EndCombo must not be called.
  if (!ImGui::BeginPopupEx(popup_id, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                         ImGuiWindowFlags_NoSavedSettings))
    return false;
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_Header, ImVec4(theme.Accent.x, theme.Accent.y, theme.Accent.z, 0.35f));
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(theme.Accent.x, theme.Accent.y, theme.Accent.z, 0.55f));
  return true;
}

// An index outside the list shows no preview and selects no row, and `*current` keeps it until the
// user picks an entry.
template <typename Entry>
bool combo_list(const char* label, int* current, int count, Entry entry) {
  const int index = *current;
  if (!combo_frame(label, index >= 0 && index < count ? entry(index) : "")) return false;
  bool changed = false;
  for (int i = 0; i < count; ++i) {
    const bool selected = i == *current;
    const bool picked = ImGui::Selectable(entry(i), selected);
    locate_last_item(entry(i));
    if (picked) {
      *current = i;
      // Set for any pick, so choosing the entry already selected also returns true.
      changed = true;
    }
    // Puts the keyboard focus on the current entry when the popup opens.
    if (selected) ImGui::SetItemDefaultFocus();
  }
  EndCombo();
  return changed;
}

}  // namespace

// The entries are counted by the same walk as the lookup, so an empty entry ends the list and
// `items` needs a second zero at its end. The last parameter is ignored.
bool Combo(const char* label, int* current, const char* items, int) {
  int count = 0;
  for (const char* entry = items; *entry != '\0'; entry += std::strlen(entry) + 1) ++count;
  return combo_list(label, current, count, [items](int i) { return zero_separated_entry(items, i); });
}

bool Combo(const char* label, int* current, const char* const items[], int item_count, int) {
  return combo_list(label, current, item_count, [items](int i) { return items[i]; });
}

// EndCombo is owed only after true. The flags have no effect.
bool BeginCombo(const char* label, const char* preview, ImGuiComboFlags) { return combo_frame(label, preview); }

void EndCombo() {
  ImGui::PopStyleColor(combo_popup_colours);
  ImGui::EndPopup();
}

}  // namespace ui
