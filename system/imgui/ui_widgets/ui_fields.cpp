/*
 * Wraps Dear ImGui's own fields: a scope object pushes the look, the widget draws, the item
 * locator is told where it landed, and the scope's destructor pops the look on return. The colour
 * editors first narrow themselves when their label would not fit on the row. The integer field is
 * put together from a text field and two step buttons, which act on the same value within one
 * frame, typed text first. Pushes and pops share Dear ImGui's global style stacks, so their counts
 * have to agree.
 */
#include "system/imgui/ui_widgets/ui_fields.h"

#include <imgui_internal.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <cstring>

#include "system/imgui/imgui_utils.h"
#include "system/imgui/ui_widgets/ui_anim.h"
#include "system/imgui/ui_widgets/ui_draw.h"
#include "system/imgui/ui_widgets/ui_locator.h"

namespace ui {
namespace {

// Each count must equal the pushes in the matching constructor below: too few pops leave the look
// on later widgets, too many take off entries pushed by a caller.
constexpr int input_field_vars = 3;
constexpr int input_field_colours = 5;
constexpr int colour_field_vars = 5;
constexpr int colour_field_colours = 10;

// The editors' label stays on the field's row: the field narrows to leave it room (at least 1 point).
void fit_colour_label(const char* label, ImGuiColorEditFlags flags) {
  if (label == nullptr || (flags & ImGuiColorEditFlags_NoLabel) != 0) return;
  // A label such as "##tint" has nothing visible before the "##", so it needs no room.
  if (ImGui::FindRenderedTextEnd(label) == label) return;
  const float label_width = ImGui::CalcTextSize(label, nullptr, true).x;
  if (label_width <= 0.0f) return;
  // With 300 available, a label 80 wide and a spacing of 4, the field may take 216.
  const float w = ImMax(1.0f, ImGui::GetContentRegionAvail().x - label_width - ImGui::GetStyle().ItemInnerSpacing.x);
  // This only narrows: a smaller width already chosen by the caller stays. The half unit of slack
  // ignores rounding differences. The width set here applies to the next item alone, so the editor
  // must follow directly.
  if (ImGui::CalcItemWidth() > w + 0.5f) ImGui::SetNextItemWidth(w);
}

// A themed button of (bw, frame height) whose identity is `str_id` in the current scope; it repeats
// while held.
bool step_button(const char* str_id, const char* sign, float bw, float gap) {
  ImGui::SameLine(0.0f, gap);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const Theme& theme = Theme::Get();
  const ImGuiID id = window->GetID(str_id);
  detail::AnimState& a = detail::GetAnimState(id);
  const ImVec2 size(bw, ImGui::GetFrameHeight());
  const ImRect rect(window->DC.CursorPos, ImVec2(window->DC.CursorPos.x + size.x, window->DC.CursorPos.y + size.y));
  // The layout advances even when the button is clipped and ItemAdd returns false, so the row
  // keeps its size while scrolling.
  ImGui::ItemSize(size, ImGui::GetStyle().FramePadding.y);
  if (!ImGui::ItemAdd(rect, id)) return false;
  bool hovered = false;
  bool held = false;
  // A held button repeats: this ButtonBehavior repeats on its flag only (the item flag
  // ImGuiItemFlags_ButtonRepeat is read by ImGui::Button, not here).
  const bool pressed = ImGui::ButtonBehavior(rect, id, &hovered, &held, ImGuiButtonFlags_NoNavFocus | ImGuiButtonFlags_Repeat);
  detail::Animate(a.hover, hovered ? 1.0f : 0.0f, theme.AnimSpeed);
  detail::Animate(a.active, held ? 1.0f : 0.0f, 2.0f * theme.AnimSpeed);
  detail::RaisedFrame frame;
  // The shadow goes once the press animation is half way, which makes the button look pushed in.
  frame.shadow = a.active < 0.5f;
  // The hover blend is worked out first and the press blend laid over it, so a fully pressed
  // button shows the active colour whatever the hover.
  frame.top = detail::Lerp(detail::Lerp(theme.FrameTop, theme.FrameTopHovered, a.hover), theme.FrameTopActive, a.active);
  frame.bottom = detail::Lerp(detail::Lerp(theme.FrameBottom, theme.FrameTop, a.hover), theme.FrameBottom, a.active);
  frame.glow = a.hover;
  detail::DrawRaisedFrame(window->DrawList, rect.Min, rect.Max, frame);
  const ImVec2 ts = ImGui::CalcTextSize(sign);
  window->DrawList->AddText(ImVec2(rect.Min.x + (size.x - ts.x) * 0.5f, rect.Min.y + (size.y - ts.y) * 0.5f),
                            detail::ToU32(theme.Text), sign);
  return pressed;
}

}  // namespace

ScopedInputFieldStyle::ScopedInputFieldStyle() {
  const ImGuiStyle& style = ImGui::GetStyle();
  // Added to the padding in force, so a nested scope widens it by another 3 scaled units; the
  // rounding and border below are set outright.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(style.FramePadding.x + ImGui::Scaled(3.0f), style.FramePadding.y));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, ImGui::Scaled(8.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.09f, 0.10f, 0.12f, 0.78f));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0.13f, 0.15f, 0.19f, 0.88f));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0.17f, 0.20f, 0.25f, 0.96f));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.35f, 0.39f, 0.45f, 0.55f));
  ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, ImVec4(0.29f, 0.52f, 0.72f, 0.40f));
}

ScopedInputFieldStyle::~ScopedInputFieldStyle() {
  ImGui::PopStyleColor(input_field_colours);
  ImGui::PopStyleVar(input_field_vars);
}

namespace detail {

ScopedColorFieldStyle::ScopedColorFieldStyle() {
  const float r = ImGui::Scaled(8.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, r);
  ImGui::PushStyleVar(ImGuiStyleVar_GrabRounding, r);
  ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, r);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, r);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.09f, 0.10f, 0.12f, 0.78f));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0.13f, 0.15f, 0.19f, 0.88f));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0.17f, 0.20f, 0.25f, 0.96f));
  ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(0.08f, 0.09f, 0.12f, 0.98f));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.35f, 0.39f, 0.45f, 0.55f));
  // Fully transparent, because Dear ImGui draws a second, offset outline in this colour with a
  // bordered frame.
  ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_Header, ImVec4(0.27f, 0.42f, 0.54f, 0.55f));
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(0.31f, 0.47f, 0.60f, 0.72f));
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, ImVec4(0.36f, 0.53f, 0.66f, 0.84f));
  ImGui::PushStyleColor(ImGuiCol_CheckMark, ImVec4(0.70f, 0.80f, 0.92f, 0.98f));
}

ScopedColorFieldStyle::~ScopedColorFieldStyle() {
  ImGui::PopStyleColor(colour_field_colours);
  ImGui::PopStyleVar(colour_field_vars);
}

}  // namespace detail

bool ColorEdit3(const char* label, float colour[3], ImGuiColorEditFlags flags) {
  detail::ScopedColorFieldStyle style;
  fit_colour_label(label, flags);
  const bool changed = ImGui::ColorEdit3(label, colour, flags);
  // Has to come straight after the widget, since it reads Dear ImGui's last item.
  locate_last_item(label);
  return changed;
}
// Passes the address of x on as an array, relying on the vector's floats lying next to each other.
bool ColorEdit3(const char* label, glm::vec3& colour, ImGuiColorEditFlags flags) { return ColorEdit3(label, &colour.x, flags); }
bool ColorEdit4(const char* label, float colour[4], ImGuiColorEditFlags flags) {
  detail::ScopedColorFieldStyle style;
  fit_colour_label(label, flags);
  const bool changed = ImGui::ColorEdit4(label, colour, flags);
  locate_last_item(label);
  return changed;
}
bool ColorEdit4(const char* label, glm::vec4& colour, ImGuiColorEditFlags flags) { return ColorEdit4(label, &colour.x, flags); }
bool ColorPicker3(const char* label, float colour[3], ImGuiColorEditFlags flags) {
  detail::ScopedColorFieldStyle style;
  const bool changed = ImGui::ColorPicker3(label, colour, flags);
  locate_last_item(label);
  return changed;
}
bool ColorPicker3(const char* label, glm::vec3& colour, ImGuiColorEditFlags flags) { return ColorPicker3(label, &colour.x, flags); }
bool ColorPicker4(const char* label, float colour[4], ImGuiColorEditFlags flags, const float* reference) {
  detail::ScopedColorFieldStyle style;
  const bool changed = ImGui::ColorPicker4(label, colour, flags, reference);
  locate_last_item(label);
  return changed;
}
bool ColorPicker4(const char* label, glm::vec4& colour, ImGuiColorEditFlags flags, const float* reference) {
  return ColorPicker4(label, &colour.x, flags, reference);
}
bool ColorButton(const char* description, const ImVec4& colour, ImGuiColorEditFlags flags, const ImVec2& size) {
  detail::ScopedColorFieldStyle style;
  const bool pressed = ImGui::ColorButton(description, colour, flags, size);
  locate_last_item(description);
  return pressed;
}

bool InputInt(const char* label, int* value, int step, int fast_step, ImGuiInputTextFlags flags) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const float w = ImGui::CalcItemWidth();
  const float bw = ImGui::Scaled(28.0f);
  const float gap = ImGui::Scaled(3.0f);
  bool changed = false;
  // Leaves room for both buttons and their gaps: at scale 1, a width of 200 gives a text field of
  // 200 - 2 * (3 + 28) = 138.
  ImGui::PushItemWidth(w - 2.0f * (gap + bw));
  char text[64];
  // The text is rebuilt from the value each frame; during editing Dear ImGui keeps its own copy,
  // so half-typed text such as a lone "-" survives without touching the value.
  ImFormatString(text, IM_ARRAYSIZE(text), "%d", *value);
  const bool edited = ImGui::InputText(label, text, IM_ARRAYSIZE(text), flags | ImGuiInputTextFlags_CharsDecimal);
  locate_last_item(label);
  if (edited) {
    // A range-checked read: text beyond the int range leaves the value as it was.
    int read = 0;
    const char* end = text + std::strlen(text);
    const char* start = text;
    if (*start == '+') ++start;  // "%d" reads a leading plus; from_chars does not
    const auto [stop, error] = std::from_chars(start, end, read);
    // from_chars stops at the first character it cannot use, so "12.5" stores 12; empty text gives
    // an error and stores nothing. Text that reads as the number already held, such as "007" for
    // 7, is no change.
    if (error == std::errc() && stop != start && read != *value) {
      *value = read;
      changed = true;
    }
  }
  ImGui::PopItemWidth();
  // Steps stop at the ends of the int range rather than wrap.
  const int64_t amount = ImGui::GetIO().KeyCtrl ? fast_step : step;
  const auto stepped = [](int from, int64_t by) {
    // The sum is made in 64 bits, where it cannot overflow: 2147483600 plus 100 is 2147483700 and
    // comes back as 2147483647.
    return static_cast<int>(ImClamp<int64_t>(from + by, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  };
  if (step_button("##_dec", "-", bw, gap)) {
    *value = stepped(*value, -amount);
    changed = true;
  }
  if (step_button("##_inc", "+", bw, gap)) {
    *value = stepped(*value, amount);
    changed = true;
  }
  return changed;
}

int FileNameCharFilter(ImGuiInputTextCallbackData* data) {
  // Called once for each character, so it judges characters and not the finished name: "a/b:c"
  // arrives as "abc".
  const ImWchar c = data->EventChar;
  const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ' || c == '(' ||
                    c == ')' || c == '-' || c == '.' || c == '_';
  return keep ? 0 : 1;
}

}  // namespace ui
