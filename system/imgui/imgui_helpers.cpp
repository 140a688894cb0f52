/*
 * Adds helpers to ImGui for scaled sizes, disabled scopes, engine textures, font pushes and
 * tooltips, and an animated button to ImGuiEx. Images turn a texture into its GL name through the
 * resource system and draw nothing when there is none. The font pushes pick a family and a size
 * and hand both to push_font_at_size. The button keeps its state between frames in the caller's
 * btn_ctx, so each button needs its own.
 */
#include <imgui_internal.h>

#include <cmath>
#include <numbers>

#include "system/imgui/imgui_font_setup.h"
#include "system/imgui/imgui_impl_gl.h"
#include "system/imgui/imgui_utils.h"
#include "system/imgui/ui_widgets/ui_locator.h"
#include "system/resources/resource_system.h"

namespace ImGui {
namespace {

// The default font's size, not the current one, so nested pushes do not multiply: PushBigFont
// inside PushBigFont still gives 22 for a default of 16. Without a default font the current size
// is used and they do multiply.
float base_font_size() {
  const ImGuiIO& io = GetIO();
  return io.FontDefault != nullptr ? io.FontDefault->FontSize : GetFontSize();
}

// A context without a condensed font keeps the family of its current font, so only the size
// changes.
ui_font_family condensed_or_current() {
  return g_condensed_fonts.contains(GetCurrentContext()) ? ui_font_family::condensed : family_of(GetFont());
}

ui_font_family bold_or_current() {
  return g_bold_fonts.contains(GetCurrentContext()) ? ui_font_family::bold : family_of(GetFont());
}

}  // namespace

float Scaled(float v) { return v * g_ui_scaling; }
ImVec2 Scaled(float x, float y) { return {x * g_ui_scaling, y * g_ui_scaling}; }
glm::vec2 Scaled(const glm::vec2& v) { return v * g_ui_scaling; }

Disabler::Disabler(bool is_disabled, const char* tooltip_text) : disabled(is_disabled), tooltip(tooltip_text) {
  if (disabled) BeginDisabled(true);
}

Disabler::~Disabler() {
  if (!disabled) return;
  EndDisabled();
  // Runs after EndDisabled, yet still tests the last item submitted in the scope; without the flag
  // a disabled item never counts as hovered.
  if (tooltip != nullptr && IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) SetTooltip("%s", tooltip);
}

// Leaves the disabled member alone, so the destructor does not close this scope: each call needs
// its own reset().
void Disabler::set_disabled() { BeginDisabled(true); }
void Disabler::reset() { EndDisabled(); }

void Image(kavo::system::texture texture, const glm::vec2& size, const glm::vec2& uv0, const glm::vec2& uv1,
           const glm::vec4& tint, const glm::vec4& border) {
  kavo::system::resource_system* resources = kavo::system::resource_system::ptr;
  const uint32_t name = resources != nullptr ? resources->get_texture_handle(texture) : 0;
  // No item is submitted either, so the layout cursor stays where it was.
  if (name == 0) return;
  Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(name)), ImVec2(size.x, size.y), ImVec2(uv0.x, uv0.y),
        ImVec2(uv1.x, uv1.y), ImVec4(tint.x, tint.y, tint.z, tint.w), ImVec4(border.x, border.y, border.z, border.w));
}

void AddStillImage(ImDrawList* list, kavo::system::texture texture, const ImVec2& min, const ImVec2& max,
                   uint64_t content_key) {
  kavo::system::resource_system* resources = kavo::system::resource_system::ptr;
  const uint32_t name = resources != nullptr ? resources->get_texture_handle(texture) : 0;
  if (name == 0 || list == nullptr) return;
  ImGui_ImplKavoGL_AddStill(list, reinterpret_cast<ImTextureID>(static_cast<intptr_t>(name)), min, max, content_key);
}

void BeginOpaqueImages(ImDrawList* list) {
  // The callback is queued in the draw list and runs when the list is rendered, so it affects the
  // commands added between it and the matching end.
  if (list != nullptr) list->AddCallback(ImGui_ImplKavoGL_BeginOpaqueImages, nullptr);
}

void EndOpaqueImages(ImDrawList* list) {
  if (list != nullptr) list->AddCallback(ImGui_ImplKavoGL_EndOpaqueImages, nullptr);
}

void PushSmallFont(bool condensed) {
  // With a scale of 0.8 and a base of 16 the plain font gets 12.8 and the condensed one 12.8 *
  // 1.25 = 16.
  const float s = small_font_scale(g_small_factor);
  if (condensed) {
    push_font_at_size(condensed_or_current(), base_font_size() * s * 1.25f);
  } else {
    push_font_at_size(family_of(GetFont()), base_font_size() * s);
  }
}

void PushBigFont() { push_font_at_size(family_of(GetFont()), base_font_size() * 1.375f); }
void PushFontScale(float f) { push_font_at_size(family_of(GetFont()), base_font_size() * f); }
void PushCondensedFont(float f) { push_font_at_size(condensed_or_current(), base_font_size() * f * 1.25f); }
void PushBoldFont(float f) { push_font_at_size(bold_or_current(), base_font_size() * f); }

void SettingTooltip(const char* text) {
  if (text == nullptr || text[0] == '\0') return;
  if (!IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  BeginTooltip();
  // Unformatted, so a percent sign in the text is shown as it is.
  TextUnformatted(text);
  EndTooltip();
}

}  // namespace ImGui

namespace ImGuiEx {
namespace {

ImU32 to_u32(const glm::vec4& c) {
  // Truncates, so 0.5 becomes 127. The clamp keeps a channel from spilling into its neighbour's
  // bits; red is the lowest byte.
  auto byte = [](float v) { return static_cast<ImU32>(static_cast<int>(ImClamp(v, 0.0f, 1.0f) * 255.0f)); };
  return byte(c.x) | byte(c.y) << 8 | byte(c.z) << 16 | byte(c.w) << 24;
}

}  // namespace

bool AddButton(const char* label, const glm::vec2& size, btn_ctx& ctx, bool enabled) {
  return AddButton(label, size, ctx, glm::vec4(165.0f / 255.0f, 4.0f / 255.0f, 221.0f / 255.0f, 1.0f),
                   glm::vec4(1.0f, 4.0f / 255.0f, 221.0f / 255.0f, 1.0f), enabled);
}

bool AddButton(const char* label, const glm::vec2& size, btn_ctx& ctx, const glm::vec4& colour_a,
               const glm::vec4& colour_b, bool enabled) {
  // Applied per call, not per second: a hover fade takes about 20 frames and a full colour cycle
  // about 126.
  constexpr float step = 0.05f;
  constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
  // Screen position with the window's scroll in both directions already applied.
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max(min.x + size.x, min.y + size.y);
  // Reserves the space and gives the hover test its item. Its own click result is dropped;
  // ctx.pressed decides instead.
  ImGui::InvisibleButton(label, ImVec2(size.x, size.y));
  ui::locate_last_item(label);
  // The item's own hover test: false while a popup or another window lies over it, and while a press
  // that began elsewhere is held.
  const bool inside = ImGui::IsItemHovered();
  const bool button_down = ImGui::IsMouseDown(ImGuiMouseButton_Left);

  // The phase wraps: a float that only grows stops changing once the step falls below its precision.
  ctx.phase = std::fmod(ctx.phase + step, two_pi);
  if (enabled && inside) {
    // Only a press that begins on the button arms it.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) ctx.pressed = true;
    // Steps can carry hover slightly past 0 or 1, hence the clamp where it becomes the fill's
    // alpha. While disabled it stays as it was.
    if (ctx.hover < 1.0f) ctx.hover += step;
  } else if (enabled) {
    if (ctx.hover > 0.0f) ctx.hover -= step;
  } else {
    // A press held while the button turns disabled is given up: its release, however late, must not
    // fire the button once it is enabled again.
    ctx.pressed = false;
  }

  // Maps the sine from [-1, 1] to [0, 1]; phase 0 gives an even mix of both colours.
  const float t = (std::sin(ctx.phase) + 1.0f) * 0.5f;
  const glm::vec4 mixed = colour_a * (1.0f - t) + colour_b * t;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImU32 border = enabled ? to_u32(mixed) : IM_COL32(200, 200, 200, 255);
  list->AddRect(min, max, border, 6.0f, ImDrawFlags_RoundCornersAll, 2.0f);
  list->AddRectFilled(min, max, to_u32(glm::vec4(mixed.x, mixed.y, mixed.z, ImClamp(ctx.hover, 0.0f, 1.0f))), 6.0f);

  const ImVec2 text_size = ImGui::CalcTextSize(label);
  const ImVec2 text_pos(min.x + (size.x - text_size.x) * 0.5f, min.y + (size.y - text_size.y) * 0.5f);
  list->AddText(text_pos, ctx.pressed && button_down ? IM_COL32(0, 0, 0, 255) : IM_COL32(255, 255, 255, 255), label);

  // Fires on release, not on press: the button must be armed and the mouse up. Dragging off before
  // letting go disarms it and returns false.
  if (enabled && ctx.pressed && !button_down) {
    ctx.pressed = false;
    return inside;
  }
  return false;
}

}  // namespace ImGuiEx
