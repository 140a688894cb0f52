#pragma once
// The system's palette: a light palette turned dark (values inverted where the colour is nearly grey,
// everything but the text and the pressed and hovered buttons dimmed), then the tab colours, and the
// colour of empty space the shell clears with.
#include <imgui.h>

namespace ImGui {

void apply_ui_palette(ImGuiStyle& style, bool black_background);
ImVec4 empty_space_colour(bool black_background);

}  // namespace ImGui
