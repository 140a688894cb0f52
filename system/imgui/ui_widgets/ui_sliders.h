#pragma once
// Value sliders: a muted label, a thin track with an accent fill up to a circular grab, and the value
// in a bubble above the grab only while dragged. Dragging, stepping, clamping and rounding are Dear
// ImGui's; a Ctrl-click turns the row into a text field (ImGuiSliderFlags_AlwaysClamp clamps what is
// typed, ImGuiSliderFlags_NoInput forbids the field). A null format is the type's default ("%.3f",
// "%d"). True on every frame the value changed.
#include <imgui.h>

namespace ui {

bool SliderFloat(const char* label, float* value, float min, float max, const char* format = nullptr,
                 ImGuiSliderFlags flags = 0);
bool SliderInt(const char* label, int* value, int min, int max, const char* format = nullptr, ImGuiSliderFlags flags = 0);

}  // namespace ui
