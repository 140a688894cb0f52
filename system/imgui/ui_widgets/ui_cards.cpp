/*
 * Frames and divides a panel. A card is a measured child opened between style pushes and the
 * matching pops; the collapsing header lets Dear ImGui handle the click and the open state, then
 * paints its own gradient, arrow and caption over the item; the separator is a plain item with a
 * label and a line.
 */
#include "system/imgui/ui_widgets/ui_cards.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "system/imgui/imgui_utils.h"
#include "system/imgui/ui_widgets/ui_anim.h"
#include "system/imgui/ui_widgets/ui_draw.h"
#include "system/imgui/ui_widgets/ui_locator.h"
#include "system/imgui/ui_widgets/ui_measured_child.h"

namespace ui {

// The style goes in before the child begins, because a child window takes its padding, rounding
// and border size at that moment.
bool BeginCard(const char* str_id, float padding_x, float padding_y) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.11f, 0.12f, 0.14f, 0.80f));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.30f, 0.32f, 0.36f, 0.35f));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, ImGui::Scaled(6.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImGui::Scaled(padding_x, padding_y));
  return detail::BeginMeasuredChild(str_id);
}

void EndCard() {
  detail::EndMeasuredChild();
  // These counts must match the three variables and two colours BeginCard pushes; a push added
  // there needs its pop here.
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
}

bool CollapsingHeader(const char* label, ImGuiTreeNodeFlags flags) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const Theme& theme = Theme::Get();
  const ImGuiID id = window->GetID(label);
  detail::AnimState& a = detail::GetAnimState(id);

  // The stock header, label and arrow are drawn invisible: under a style alpha below 1 they would show
  // through this drawing, doubled.
  constexpr ImGuiCol hidden[] = {ImGuiCol_Text, ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive};
  for (ImGuiCol col : hidden) ImGui::PushStyleColor(col, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
  // The CollapsingHeader flag includes NoTreePushOnOpen, so an open section owes no TreePop.
  const bool open = ImGui::TreeNodeBehavior(id, flags | ImGuiTreeNodeFlags_CollapsingHeader, label, nullptr);
  locate_last_item(label);
  ImGui::PopStyleColor(IM_ARRAYSIZE(hidden));

  detail::Animate(a.hover, ImGui::IsItemHovered() ? 1.0f : 0.0f, theme.AnimSpeed);
  detail::Animate(a.state, open ? 1.0f : 0.0f, theme.AnimSpeed);

  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const float r = ImGui::Scaled(theme.Rounding);
  ImDrawList* draw_list = window->DrawList;
  detail::DrawGradientRect(draw_list, min, max, detail::ToU32(detail::Lerp(theme.HeaderTop, theme.HeaderTopHovered, a.hover)),
                           detail::ToU32(detail::Lerp(theme.HeaderBottom, theme.HeaderTop, a.hover)), r);
  draw_list->AddRect(min, max, detail::ToU32(theme.Border), r, ImDrawFlags_RoundCornersAll, 1.0f);
  // An open header casts a thin shadow just below its rectangle, over the top of its contents,
  // fading in with the state.
  if (a.state > 0.01f) {
    const ImVec4 strip(theme.Shadow.x, theme.Shadow.y, theme.Shadow.z, a.state * theme.Shadow.w * 0.6f);
    draw_list->AddRectFilled(ImVec2(min.x, max.y), ImVec2(max.x, max.y + ImGui::Scaled(3.0f)), detail::ToU32(strip));
  }
  const float L = ImGui::GetTextLineHeight();
  const ImVec2 c(min.x + 0.85f * L, (min.y + max.y) * 0.5f);
  // Screen y grows downwards, so the arrow points right at state 0 and turns a quarter clockwise
  // to point down at state 1. Its corners sit a third of a turn apart on one circle.
  const float angle = a.state * IM_PI / 2.0f;
  const float R = 0.35f * L;
  const auto corner = [&](float t) { return ImVec2(c.x + R * std::cos(t), c.y + R * std::sin(t)); };
  const ImU32 text = detail::ToU32(theme.Text);
  draw_list->AddTriangleFilled(corner(angle), corner(angle + 2.0f * IM_PI / 3.0f), corner(angle + 4.0f * IM_PI / 3.0f), text);
  draw_list->AddText(ImVec2(min.x + 1.5f * L, min.y + ImGui::GetStyle().FramePadding.y), text, label,
                     ImGui::FindRenderedTextEnd(label));
  return open;
}

void SeparatorText(const char* label, float fraction) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const Theme& theme = Theme::Get();
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 label_size = ImGui::CalcTextSize(label, nullptr, true);
  const ImVec2 p0 = window->DC.CursorPos;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float h = label_size.y + style.ItemSpacing.y;
  const ImRect rect(p0, ImVec2(p0.x + avail.x, p0.y + h));
  ImGui::ItemSize(ImVec2(avail.x, h));
  // Identifier 0 makes it an item that takes up room but cannot be clicked or focused.
  if (!ImGui::ItemAdd(rect, 0)) return;
  const ImVec2 label_pos(p0.x + style.FramePadding.x, p0.y + (h - label_size.y) / 2.0f);
  const float xa = label_pos.x + label_size.x + style.ItemInnerSpacing.x;
  const float xb = p0.x + avail.x * fraction;
  // A label reaching past the line's end leaves no line at all, rather than one drawn backwards.
  if (xb > xa) {
    const float y = p0.y + h / 2.0f;
    // The line gives up 30% of its length, at most 40 scaled points. At scale 1, from 100 to 300
    // it would lose 60, is held to 40 and ends at 260; from 100 to 150 it loses 15 and ends at
    // 135.
    const float end = xb - std::min(0.3f * (xb - xa), ImGui::Scaled(40.0f));
    window->DrawList->AddLine(ImVec2(xa, y), ImVec2(end, y), detail::ToU32(theme.Separator), 1.0f);
  }
  window->DrawList->AddText(label_pos, detail::ToU32(theme.TextMuted), label, ImGui::FindRenderedTextEnd(label));
}

}  // namespace ui
