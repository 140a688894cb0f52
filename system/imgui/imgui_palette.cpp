/*
 * Derives a dark UI colour scheme from a light one. A table of light colours is written into the
 * style, then every style colour is converted through HSV so that greys swap light for dark while
 * tinted colours keep their hue. The tab colours are assigned last, as finished values that must
 * not go through that conversion. The black-background choice sets the window grey before
 * conversion and, separately, the colour for empty space.
 */
#include "system/imgui/imgui_palette.h"

namespace ImGui {
namespace {

struct entry {
  ImGuiCol index;
  ImVec4 colour;
};

// `b` is the window background's grey before inversion, so a higher value ends up darker. Colours
// not listed keep what `style` already held.
void set_light_palette(ImGuiStyle& style, float b) {
  const ImVec4 accent(0.38f, 0.69f, 0.94f, 1.0f);
  auto with_alpha = [&](float a) { return ImVec4(accent.x, accent.y, accent.z, a); };
  const entry light[] = {
      {ImGuiCol_Text, {0.0f, 0.0f, 0.0f, 1.0f}},
      {ImGuiCol_TextDisabled, {0.60f, 0.60f, 0.60f, 1.0f}},
      {ImGuiCol_WindowBg, {b, b, b, 0.94f}},
      {ImGuiCol_PopupBg, {1.0f, 1.0f, 1.0f, 0.94f}},
      {ImGuiCol_Border, {0.40f, 0.40f, 0.40f, 0.39f}},
      {ImGuiCol_BorderShadow, {1.0f, 1.0f, 1.0f, 0.10f}},
      {ImGuiCol_FrameBg, {0.75f, 0.75f, 0.75f, 0.94f}},
      {ImGuiCol_FrameBgHovered, with_alpha(0.40f)},
      {ImGuiCol_FrameBgActive, with_alpha(0.67f)},
      {ImGuiCol_TitleBg, {0.96f, 0.96f, 0.96f, 1.0f}},
      {ImGuiCol_TitleBgActive, {0.82f, 0.82f, 0.82f, 1.0f}},
      {ImGuiCol_TitleBgCollapsed, {1.0f, 1.0f, 1.0f, 0.51f}},
      {ImGuiCol_MenuBarBg, {0.86f, 0.86f, 0.86f, 1.0f}},
      {ImGuiCol_ScrollbarBg, {0.98f, 0.98f, 0.98f, 0.53f}},
      {ImGuiCol_ScrollbarGrab, {0.69f, 0.69f, 0.69f, 1.0f}},
      {ImGuiCol_ScrollbarGrabHovered, {0.59f, 0.59f, 0.59f, 1.0f}},
      {ImGuiCol_ScrollbarGrabActive, {0.49f, 0.49f, 0.49f, 1.0f}},
      {ImGuiCol_CheckMark, accent},
      {ImGuiCol_SliderGrab, with_alpha(0.90f)},
      {ImGuiCol_SliderGrabActive, accent},
      {ImGuiCol_Button, with_alpha(0.40f)},
      {ImGuiCol_ButtonHovered, accent},
      {ImGuiCol_ButtonActive, with_alpha(0.88f)},
      {ImGuiCol_Header, with_alpha(0.31f)},
      {ImGuiCol_HeaderHovered, with_alpha(0.80f)},
      {ImGuiCol_HeaderActive, accent},
      {ImGuiCol_ResizeGrip, {1.0f, 1.0f, 1.0f, 0.50f}},
      {ImGuiCol_ResizeGripHovered, with_alpha(0.67f)},
      {ImGuiCol_ResizeGripActive, with_alpha(0.95f)},
      {ImGuiCol_PlotLines, {0.39f, 0.39f, 0.39f, 1.0f}},
      {ImGuiCol_PlotLinesHovered, {1.0f, 0.43f, 0.35f, 1.0f}},
      {ImGuiCol_PlotHistogram, {0.90f, 0.70f, 0.0f, 1.0f}},
      {ImGuiCol_PlotHistogramHovered, {1.0f, 0.60f, 0.0f, 1.0f}},
      {ImGuiCol_TextSelectedBg, with_alpha(0.35f)},
      {ImGuiCol_ModalWindowDimBg, {0.80f, 0.80f, 0.80f, 0.55f}},
  };
  for (const entry& e : light) style.Colors[e.index] = e.colour;
}

void darken(ImGuiStyle& style) {
  for (int i = 0; i < ImGuiCol_COUNT; ++i) {
    ImVec4& c = style.Colors[i];
    float h = 0.0f, s = 0.0f, v = 0.0f;
    ColorConvertRGBtoHSV(c.x, c.y, c.z, h, s, v);
    // Near-greys are inverted, while saturated colours such as the accent keep their brightness.
    // Window grey 0.94 becomes 0.06, then 0.051 after the dimming below; 1.0 becomes pure black.
    if (s < 0.1f) v = 1.0f - v;
    // Text goes from black to full white because it skips this dimming; the hovered and active
    // buttons stay brighter than the other accents.
    if (i != ImGuiCol_Text && i != ImGuiCol_ButtonHovered && i != ImGuiCol_ButtonActive) v *= 0.85f;
    // Only RGB is written back, so each entry's alpha survives.
    ColorConvertHSVtoRGB(h, s, v, c.x, c.y, c.z);
  }
}

}  // namespace

ImVec4 empty_space_colour(bool black_background) {
  const float a = black_background ? 0.0f : 0.3f;
  return {a, a, a, 1.0f};
}

void apply_ui_palette(ImGuiStyle& style, bool black_background) {
  set_light_palette(style, black_background ? 1.0f : 0.94f);
  // Must follow a fresh light palette: a second pass would turn the greys light again.
  darken(style);
  style.Colors[ImGuiCol_Tab] = {0.54f, 0.54f, 0.54f, 0.31f};
  style.Colors[ImGuiCol_TabHovered] = {0.62f, 0.62f, 0.62f, 0.80f};
  style.Colors[ImGuiCol_TabActive] = {0.62f, 0.62f, 0.62f, 0.50f};
  style.Colors[ImGuiCol_TabUnfocusedActive] = {0.13f, 0.13f, 0.13f, 1.0f};
}

}  // namespace ImGui
