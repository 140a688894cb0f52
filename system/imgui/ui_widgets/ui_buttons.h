#pragma once
// The clickable widgets: push buttons, the checkbox and radio buttons. Dear ImGui lays them out and
// decides hover, press and toggle; they draw the theme's raised frames and animate towards hover, held
// and checked. A window that skips its items gets nothing drawn and false back.
#include <imgui.h>

namespace ui {

// A size component of 0 or less is automatic: caption plus twice the frame padding.
bool Button(const char* label, const ImVec2& size = ImVec2(0.0f, 0.0f));
bool AccentButton(const char* label, const ImVec2& size = ImVec2(0.0f, 0.0f));
// True on the frame the value was toggled.
bool Checkbox(const char* label, bool* value);
bool RadioButton(const char* label, bool active);
// Stores `button_value` into `*value` when pressed.
bool RadioButton(const char* label, int* value, int button_value);

}  // namespace ui
