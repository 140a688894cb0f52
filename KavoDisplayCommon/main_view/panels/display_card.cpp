// The Display card's body: the preview's input and primaries, the view mode, gamma and gain, and the
// colour management: the user's 3D LUT, the monitor profile, the window colour space, the two "Match"
// presets and the output blanking. Each change is saved (a dragged slider's paced) and, when the
// picture changes, the last frame is processed again.
#include <algorithm>
#include <array>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "KavoDisplayCommon/translations/translations.h"
#include "KavoDisplayCommon/main_view/panels/panel_drawing.h"
#include "KavoDisplayCommon/main_view/panels/preview_colorspace_save.h"
#include "core/file_dialogs/file_dialogs.h"
#include "core/log/logger.h"
#include "core/strings/string_ring.h"
#include "core/tasks/dispatcher.h"
#include "system/imgui/imgui_utils.h"
#include "system/imgui/ui_widgets.h"

namespace kd {
namespace {

using panel_drawing::tr;

// The entries pair by position with the labels in `blankings` further down, so a ratio added or
// moved here must be added or moved there too. 0.0f stands for no blanking.
constexpr std::array<float, 8> blanking_values = {0.0f, 1.33f, 1.66f, 1.77f, 1.85f, 2.35f, 2.39f, 2.4f};

// The LUT load the card started has ended. A failure shows as a popup, and the card names the LUT
// still in use again rather than the file that failed.
void watch_lut_load(MainView& view) {
  // Set only by the "Load 3D LUT" task below, so a load begun elsewhere raises no popup from here.
  if (!view.panels.lut_load_watched) return;
  const int32_t state = view.user_lut.lut_state.load();
  // 1 means still loading, the same value that disables the load button. The watch stays on and
  // looks again on the next frame.
  if (state == 1) return;
  // Cleared before the outcome is looked at, so one load gives at most one popup.
  view.panels.lut_load_watched = false;
  if (state != 2) return;
  // `lut_name` still names the file that failed here, so the message has to be built before the
  // old name is put back.
  view.queue_error_msg(kavo::core::string_utils::string_format_to(
                           "{}\n\n{}", tr("Could not load the LUT. The LUT in use stays as it was."),
                           view.user_lut.lut_name),
                       {});
  view.user_lut.lut_name = view.panels.lut_name_before;
}

// A slider of the card over 0..3 that goes back to 1.0 on a double click; its drag saves paced.
bool gamma_gain_slider(const char* id, float& value, slider_save_pacing& pacing, bool& save) {
  const bool changed = ui::SliderFloat(id, &value, 0.0f, 3.0f, "%.3f");
  const auto now = slider_save_pacing::clock::now();
  // The hover test refers to the last item drawn, so no other widget may come between the slider
  // and this line.
  if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    value = 1.0f;
    // The early return skips `should_save`, so the pacing is told here of the save the caller is
    // about to make.
    pacing.saved(now);
    save = true;
    return true;
  }
  // Asked on unchanged frames too, with whether the slider is still held. The caller gets two
  // separate answers: the return value says the picture changed, `save` says the config is due.
  save = pacing.should_save(changed, ImGui::IsItemActive(), now);
  return changed;
}

}  // namespace

// Each control writes straight into the settings and acts on the change in the same frame. The LUT
// watch runs first, so the name and load state drawn below are already those after a failed load.
void MainView::draw_display_section() {
  watch_lut_load(*this);
  const auto save_and_reprocess = [this] {
    save_runtime_config();
    reprocess_last_frame();
  };

  static constexpr const char* inputs[] = {"Auto (metadata)", "SDR", "PQ"};
  panel_drawing::control_row(tr("Preview input"));
  if (ui::Combo("##preview_input", &settings.preview_input, inputs, 3)) save_and_reprocess();
  ImGui::SettingTooltip(tr("Set PQ when the source sends PQ pixels without HDR metadata. This affects viewing only, "
                           "not NDI metadata."));
  // 2 is the index of "PQ" in `inputs`. The combo stores positions, so reordering the names would
  // change what a saved setting means. The primaries keep their stored value while their row is
  // hidden.
  if (settings.preview_input == 2) {
    static constexpr const char* primaries[] = {"Rec.2020", "P3-D65", "Rec.709"};
    panel_drawing::control_row(tr("PQ primaries"));
    if (ui::Combo("##preview_primaries", &settings.preview_primaries, primaries, 3)) save_and_reprocess();
  }
  draw_preview_modes();

  static const std::array<const char*, 5> display_modes = {tr("C - Color"), tr("R - Red channel"),
                                                           tr("G - Green channel"), tr("B - Blue channel"),
                                                           tr("Y - Luminance")};
  panel_drawing::control_row(tr("Display Mode"));
  if (ui::Combo("##dmode", &settings.color_mode, display_modes.data(), static_cast<int>(display_modes.size())))
    save_and_reprocess();
  ImGui::Dummy(ImVec2(0.0f, ImGui::Scaled(5.0f)));

  struct slider_row {
    const char* label;
    const char* id;
    float* value;
    slider_save_pacing* pacing;
  };
  // The labels stay untranslated keys until they are drawn. Each slider has its own pacing, so
  // dragging one does not disturb the save timing of the other.
  const slider_row sliders[] = {{catalogue_key("Gamma"), "##gamma", &settings.gamma, &panels.gamma_saves},
                                {catalogue_key("Gain"), "##gain", &settings.gain, &panels.gain_saves}};
  for (const slider_row& row : sliders) {
    panel_drawing::control_row(tr(row.label));
    bool save = false;
    // The picture follows the drag on each changed frame, while the config is written only when
    // the pacing allows it.
    if (gamma_gain_slider(row.id, *row.value, *row.pacing, save)) reprocess_last_frame();
    if (save) save_runtime_config();
  }

  if (!ui::CollapsingHeader(tr("Color management"))) return;
  ImGui::Indent();
  {
    // No second load can be asked for while one runs; it would replace the name kept for going
    // back after a failure.
    ImGui::Disabler loading(user_lut.lut_state.load() == 1);
    if (ui::Button(tr("Load 3D LUT"), ImVec2(130.0f, 25.0f))) {
      // The chooser is modal and runs here, on the main thread, inside this frame.
      kavo::core::dispatcher::queue([this] {
        kavo::fbstring path;
        if (!kavo::core::file_dialogs::open("cube,icc", path, "", nullptr)) return;
        // Must be read before `load_lut`, since a failed load leaves the failed file's name in
        // `lut_name`. A cancelled chooser returned above and leaves the current LUT and its name
        // alone.
        panels.lut_name_before = user_lut.lut_name;
        load_lut(path);
        panels.lut_load_watched = true;
        reprocess_last_frame();
      });
    }
  }
  // A size of 0 means there is no LUT to switch on, so the checkbox is left out.
  if (processing.frame_display.lut_size != 0) {
    const char* label = kavo::core::string_utils::string_format_to("{} <{}>", tr("Use LUT"), user_lut.lut_name);
    if (ui::Checkbox(label, &user_lut.lut_enabled)) {
      // `lut_enabled` holds the user's choice and `use_lut` goes with the frame's processing, so
      // the two have to change together.
      processing.frame_display.use_lut = user_lut.lut_enabled;
      reprocess_last_frame();
    }
  }
  const bool pq = preview_is_pq();
  {
    // Under PQ the ICC choice is open only with a LUT on and a view mode other than RAW (0). For
    // example, mode 1 with the LUT on leaves it enabled, while mode 1 without the LUT, or mode 0
    // with it, disables it.
    ImGui::Disabler managed_by_pq(pq && !(settings.preview_mode != 0 && user_lut.lut_enabled));
    if (ui::Checkbox(tr("Use monitor ICC profile"), &settings.use_icc)) save_and_reprocess();
  }
  // The two branches below together cover the same cases that disable the ICC checkbox, each with
  // its own explanation. PQ outside RAW with a LUT on falls through and stays unlocked.
  bool colour_locked = false;
  if (pq && settings.preview_mode != 0 && !user_lut.lut_enabled) {
    ImGui::TextWrapped("%s", tr("PQ preview uses automatic display mapping; monitor ICC correction is bypassed."));
    ImGui::TextWrapped("%s", tr("PQ preview uses sRGB window color management. Saved SDR color settings resume when "
                                "leaving PQ preview."));
    colour_locked = true;
  } else if (pq && settings.preview_mode == 0) {
    ImGui::TextWrapped("%s", tr("RAW uses an unmanaged window. Saved SDR color settings resume when leaving PQ preview."));
    colour_locked = true;
  }

  {
    // The lock spans the combo and both "Match" buttons, because the presets overwrite the colour
    // space as well.
    ImGui::Disabler locked(colour_locked);
    static const std::array<const char*, 3> colorspaces = {tr("Unmanaged"), tr("Rec.709"), "sRGB"};
    if (ui::Combo(tr("Preview colorspace"), &settings.preview_colorspace, colorspaces.data(), 3)) {
      // The setting takes the value the save returns rather than the one picked.
      settings.preview_colorspace = save_preview_colorspace(shell, settings.preview_colorspace);
      // -1 is none of the combo's values 0 to 2, so the colour space recorded as applied no longer
      // equals any choice.
      processing.applied_colorspace = -1;
      reprocess_last_frame();
    }
    ImGui::SettingTooltip(tr("Choose how the window compositor manages the viewer (Unmanaged for NDI parity, "
                             "Rec.709/sRGB for display-managed matching)."));

    const char* match_viewer = tr("Match Resolve Viewer");
    const char* match_ndi = tr("Match NDI Monitor");
    const ImGuiStyle& style = ImGui::GetStyle();
    const float widest = std::max(ImGui::CalcTextSize(match_viewer, nullptr, true).x, ImGui::CalcTextSize(match_ndi, nullptr, true).x);
    // Half the row less the gap, but no wider than the longer label needs. With 308 pixels free, a
    // gap of 8, a label of 120 and padding of 4, half is 150 and the label needs 136, so both get
    // 136. The inner maximum keeps a very narrow window from giving a negative width, which Dear
    // ImGui reads as an alignment to the right edge.
    const float width = std::min(std::max(0.0f, ImGui::GetContentRegionAvail().x - style.ItemInnerSpacing.x) * 0.5f,
                                 widest + 4.0f * style.FramePadding.x);
    if (ui::Button(match_viewer, ImVec2(width, 0.0f))) {
      // 1 is "Rec.709" in `colorspaces`. The LUT, ICC and blanking settings are left as they are.
      settings.preview_colorspace = save_preview_colorspace(shell, 1);
      processing.applied_colorspace = -1;
      settings.color_mode = 0;
      settings.gamma = settings.gain = 1.0f;
      save_and_reprocess();
    }
    ImGui::SettingTooltip(tr("Display-managed path: Rec.709 preview, RGB channels, and neutral gamma/gain."));
    ImGui::SameLine(0.0f, style.ItemInnerSpacing.x);
    if (ui::Button(match_ndi, ImVec2(width, 0.0f))) {
      // 0 is "Unmanaged". This preset also turns off the LUT, in both of its flags, the ICC
      // profile and the blanking.
      settings.preview_colorspace = save_preview_colorspace(shell, 0);
      processing.applied_colorspace = -1;
      settings.gamma = settings.gain = 1.0f;
      settings.use_icc = false;
      user_lut.lut_enabled = false;
      processing.frame_display.use_lut = false;
      settings.output_blanking = 0.0f;
      settings.color_mode = 0;
      save_and_reprocess();
    }
    ImGui::SettingTooltip(tr("Signal-faithful path: Unmanaged preview, RGB channels, neutral gamma/gain, ICC off, LUT "
                             "off, and no output blanking."));
  }

  static const std::array<const char*, 8> blankings = {tr("None"), "1.33", "1.66", "1.77", "1.85", "2.35", "2.39", "2.40"};
  const auto shown = std::find(blanking_values.begin(), blanking_values.end(), settings.output_blanking);
  // The match is exact: 1.85f gives index 4, and a stored value outside the list shows as "None"
  // but is kept until the user picks something.
  int blanking = shown != blanking_values.end() ? static_cast<int>(shown - blanking_values.begin()) : 0;
  if (ui::Combo(tr("Output Blanking"), &blanking, blankings.data(), static_cast<int>(blankings.size()))) {
    settings.output_blanking = blanking_values[static_cast<size_t>(blanking)];
    save_runtime_config();
  }
  ImGui::Unindent();
}

}  // namespace kd
