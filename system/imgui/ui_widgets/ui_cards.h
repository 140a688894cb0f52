#pragma once
// The widgets that structure a panel: a card (a rounded child as tall as its contents) framing a group
// of settings, the animated collapsing header of each section, and a labelled divider line.
#include <imgui.h>

namespace ui {

// Padding in unscaled points. The card's colours and style variables stay pushed until EndCard, so
// they reach what is nested in it; EndCard must follow every BeginCard, whatever it returned.
bool BeginCard(const char* str_id, float padding_x, float padding_y);
void EndCard();

// True while the section is open; Dear ImGui keeps the open state.
bool CollapsingHeader(const char* label, ImGuiTreeNodeFlags flags = 0);

// The line ends at `fraction` of the available width, and stops short of that end.
void SeparatorText(const char* label, float fraction = 1.0f);

}  // namespace ui
