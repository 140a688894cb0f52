// The preview pane of the split layout: its title and "Fullscreen" button, the PQ preview's modes, and
// the processed picture fitted into the pane, or a diagram of the road with the state's message while
// there is no picture to show.
#include <algorithm>

#include <glm/vec2.hpp>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "KavoDisplayCommon/translations/translations.h"
#include "KavoDisplayCommon/main_view/panels/panel_drawing.h"
#include "KavoDisplayCommon/main_view/panels/panel_rules.h"
#include "system/imgui/imgui_utils.h"
#include "system/imgui/ui_widgets.h"

namespace kd {
namespace {

using panel_drawing::tr;

// One line of the placeholder, centred in the pane's width at `y` (window coordinates).
void placeholder_line(const char* text, float left, float width, float y, const ImVec4* colour, bool disabled) {
  // The text is measured first to centre it; a line wider than the pane starts at `left`.
  const float w = ImGui::CalcTextSize(text).x;
  ImGui::SetCursorPos(ImVec2(left + std::max(0.0f, (width - w) * 0.5f), y));
  if (colour != nullptr)
    ImGui::TextColored(*colour, "%s", text);
  else if (disabled)
    ImGui::TextDisabled("%s", text);
  else
    ImGui::TextUnformatted(text);
}

}  // namespace

// Draws from top to bottom: title row, mode buttons, separator, then the picture or the
// placeholder. The remaining area is measured only after the upper rows, so the picture gets what
// they leave.
void MainView::draw_preview_pane() {
  ImGui::Text("%s %s", "\uf108", tr("Preview"));
  const char* fullscreen = panel_drawing::icon_label("\uf065", "Fullscreen");
  ImGui::SameLine();
  // The button's left edge: the content's right edge less the label's width and the frame padding
  // on both sides. `true` leaves anything after "##" out of the measurement.
  const float right =
      ImGui::GetWindowContentRegionMax().x - (2.0f * ImGui::GetStyle().FramePadding.x + ImGui::CalcTextSize(fullscreen, nullptr, true).x);
  // In a narrow pane the button stays right after the title instead of moving back over it.
  if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
  // The mode is compared as well, so a click while it is already 1 does not save again.
  if (ui::Button(fullscreen) && settings.view_mode != 1) {
    settings.view_mode = 1;
    save_runtime_config();
  }
  draw_preview_modes();
  ImGui::Separator();

  const ImVec2 avail = ImGui::GetContentRegionAvail();
  if (avail.x < 4.0f || avail.y < 4.0f) return;
  // Kept before anything is placed, because both the fitted picture and the placeholder lines are
  // positioned relative to it.
  const ImVec2 origin = ImGui::GetCursorPos();
  const bool source = connection.connected || is_texture_share_connected();
  if (source && panel_drawing::shown_state(*this) == 2) {
    const kavo::system::texture picture = processing.frame_display.display_output;
    const panel_drawing::picture_size size = panel_drawing::size_of(processing.frame_display);
    // State 2 does not guarantee a picture: a size of 0 x 0 yields no rectangle, and control falls
    // through to the placeholder.
    if (const auto fitted = panel_rules::preview_picture(static_cast<float>(size.width), static_cast<float>(size.height),
                                                         avail.x, avail.y)) {
      note_picture_shown(fitted->width, fitted->height);
      ImGui::SetCursorPos(ImVec2(origin.x + fitted->x, origin.y + fitted->y));
      ImGui::BeginOpaqueImages(ImGui::GetWindowDrawList());
      ImGui::Image(picture, glm::vec2(fitted->width, fitted->height));
      ImGui::EndOpaqueImages(ImGui::GetWindowDrawList());
      return;
    }
  }

  const float line = ImGui::GetTextLineHeight();
  const float step = ImGui::Scaled(12.0f) + line;
  // Centres the block vertically. With a 20-pixel line and a scale of 1, `step` is 32 and the
  // block counts as 204, so a 400-pixel area starts it 98 below the origin. A shorter area starts
  // it at the origin.
  const float top = origin.y + std::max(0.0f, (avail.y - (5.0f * step + 2.2f * line)) * 0.5f);
  const ImVec4 arrow(0.62f, 0.62f, 0.66f, 1.0f);
  placeholder_line(tr("Resolve"), origin.x, avail.x, top, nullptr, false);
  placeholder_line("\uf309", origin.x, avail.x, top + step, &arrow, false);
  placeholder_line("Kavo Display", origin.x, avail.x, top + 2.0f * step, nullptr, false);
  placeholder_line("\uf309", origin.x, avail.x, top + 3.0f * step, &arrow, false);
  placeholder_line("NDI", origin.x, avail.x, top + 4.0f * step, nullptr, false);
  // A missing source is tested first, so the mismatch text appears only when something is
  // connected.
  const char* message = !source                       ? tr("Waiting for Resolve...")
                        : plugin_version_mismatch() ? tr("Plugin version mismatch \u2014 restart DaVinci Resolve")
                                                    : tr("No signal");
  placeholder_line(message, origin.x, avail.x, top + 5.0f * step + 0.6f * line, nullptr, true);
}

// Adds nothing to the pane unless the preview is PQ. A click stores the mode and saves it before
// asking for the last frame again, so that the reprocessing sees the new mode.
void MainView::draw_preview_modes() {
  if (!preview_is_pq()) return;
  static constexpr const char* modes[] = {"RAW", "SDR", "HDR"};
  for (int mode = 0; mode < 3; ++mode) {
    if (mode > 0) ImGui::SameLine();
    if (ui::RadioButton(modes[mode], settings.preview_mode == mode)) {
      settings.preview_mode = mode;
      save_runtime_config();
      reprocess_last_frame();
    }
  }
  // At most one note is shown, and the order sets which: mode 0 hides the LUT note, and an enabled
  // LUT hides the SDR fallback note. Mode 2 without a LUT and with a headroom of 1.0 gives the
  // fallback note; mode 1 without a LUT gives none.
  const char* note = nullptr;
  if (settings.preview_mode == 0)
    note = catalogue_key("Encoded signal; input processing still applies. Not camera RAW.");
  else if (user_lut.lut_enabled)
    note = catalogue_key("LUT output preview: disable the custom LUT to use automatic PQ mapping.");
  else if (settings.preview_mode == 2 && processing.edr_headroom <= 1.0f)
    note = catalogue_key("SDR fallback: HDR requires OpenGL and available display brightness headroom.");
  if (note != nullptr) ImGui::TextWrapped("%s", tr(note));
}

}  // namespace kd
