#pragma once
// Text, number and colour fields: Dear ImGui's own widgets inside a style scope that gives them the
// set's rounded, bordered, bluish look; a number field with themed step buttons; and a character
// filter that keeps a text field to safe file-name characters.
#include <imgui.h>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace ui {

// Pushes the text-field look for the scope's life; scopes end in reverse order within one frame, and
// an exception that unwinds one still pops what it pushed.
struct ScopedInputFieldStyle {
  ScopedInputFieldStyle();
  ~ScopedInputFieldStyle();
  ScopedInputFieldStyle(const ScopedInputFieldStyle&) = delete;
  ScopedInputFieldStyle& operator=(const ScopedInputFieldStyle&) = delete;
};

namespace detail {
struct ScopedColorFieldStyle {
  ScopedColorFieldStyle();
  ~ScopedColorFieldStyle();
  ScopedColorFieldStyle(const ScopedColorFieldStyle&) = delete;
  ScopedColorFieldStyle& operator=(const ScopedColorFieldStyle&) = delete;
};
}  // namespace detail

bool ColorEdit3(const char* label, float colour[3], ImGuiColorEditFlags flags = 0);
bool ColorEdit3(const char* label, glm::vec3& colour, ImGuiColorEditFlags flags = 0);
bool ColorEdit4(const char* label, float colour[4], ImGuiColorEditFlags flags = 0);
bool ColorEdit4(const char* label, glm::vec4& colour, ImGuiColorEditFlags flags = 0);
bool ColorPicker3(const char* label, float colour[3], ImGuiColorEditFlags flags = 0);
bool ColorPicker3(const char* label, glm::vec3& colour, ImGuiColorEditFlags flags = 0);
bool ColorPicker4(const char* label, float colour[4], ImGuiColorEditFlags flags = 0, const float* reference = nullptr);
bool ColorPicker4(const char* label, glm::vec4& colour, ImGuiColorEditFlags flags = 0, const float* reference = nullptr);
bool ColorButton(const char* description, const ImVec4& colour, ImGuiColorEditFlags flags = 0,
                 const ImVec2& size = ImVec2(0, 0));

// A decimal field with "-" and "+" step buttons (the fast step while Ctrl is held; a held button
// repeats). Text that reads as no int, or as one beyond the int range, leaves the value as it was. True
// on a frame the value changed.
bool InputInt(const char* label, int* value, int step = 1, int fast_step = 100, ImGuiInputTextFlags flags = 0);

// For ImGui::InputText with ImGuiInputTextFlags_CallbackCharFilter: keeps 0-9, A-Z, a-z, space,
// ( ) - . _ and discards everything else, every non-ASCII character included (1 discards).
int FileNameCharFilter(ImGuiInputTextCallbackData* data);

}  // namespace ui
