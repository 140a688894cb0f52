// The Advanced window's body: the A/V offset of the NDI audio with the buffer it may draw on, and the
// update channel. The offset and the minimum buffer reach the NDI output's audio thread at once, their
// saves paced while dragged; the update channel is config.ini's `beta_updates`, which the update check
// reads when it asks for its feed.
#include <algorithm>
#include <optional>

#include "KavoDisplayCommon/config/config_utils.h"
#include "KavoDisplayCommon/main_view/main_view.h"
#include "KavoDisplayCommon/main_view/panels/audio_offset_slider.h"
#include "KavoDisplayCommon/main_view/panels/panel_drawing.h"
#include "KavoDisplayCommon/main_view/panels/save_settings_key.h"
#include "core/strings/string_ring.h"
#include "system/imgui/imgui_utils.h"
#include "system/imgui/ui_widgets.h"
#include "system/imgui/ui_widgets/ui_locator.h"

namespace kd {
namespace {

using panel_drawing::save_settings_key;
using panel_drawing::tr;
namespace offset_slider = audio_offset_slider;

// The offset's track with its bands, border, zero line and grab, and its tick labels below.
void draw_offset_track(const ImVec2& min, const ImVec2& max, int32_t value, int32_t buffered_extra_ms) {
  const ImGuiStyle& style = ImGui::GetStyle();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const double left = min.x, width = max.x - min.x;
  const auto x = [&](int32_t v) { return static_cast<float>(offset_slider::x_of(v, left, width)); };
  draw->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
  for (const offset_slider::band& b : offset_slider::bands(buffered_extra_ms, left, width)) {
    if (b.x1 <= b.x0) continue;
    draw->AddRectFilled(ImVec2(static_cast<float>(b.x0), min.y), ImVec2(static_cast<float>(b.x1), max.y), b.colour);
  }
  draw->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding, 0, 1.0f);
  draw->AddLine(ImVec2(x(0), min.y), ImVec2(x(0), max.y), ImGui::GetColorU32(ImGuiCol_BorderShadow), 1.0f);
  const float grab = x(value);
  draw->AddRectFilled(ImVec2(grab - 5.0f, min.y - 1.0f), ImVec2(grab + 5.0f, max.y + 1.0f),
                      ImGui::GetColorU32(ImGuiCol_SliderGrab), 2.0f);

  ImGui::PushSmallFont(true);
  const ImU32 tick_colour = ImGui::GetColorU32(ImGuiCol_TextDisabled);
  for (const offset_slider::tick& t : offset_slider::ticks(left, width)) {
    const char* label = kavo::core::string_utils::string_format_to("{}", t.value_ms);
    const float label_width = ImGui::CalcTextSize(label).x;
    // Centred on its value, but kept over the track: the end labels would otherwise stick out by half
    // and be cut at the window's edge ("-3000" read as "300").
    const float label_x = std::max(min.x, std::min(static_cast<float>(t.x) - 0.5f * label_width, max.x - label_width));
    draw->AddText(ImVec2(label_x, max.y + style.ItemInnerSpacing.y), tick_colour, label);
  }
  const float line = ImGui::GetTextLineHeight();
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(0.0f, line + style.ItemInnerSpacing.y));
}

// -3000 ms at the left edge to +3000 ms at the right; while held the value follows the pointer, also
// beyond the edges, and it stays where it was when the button is let go outside.
void draw_offset_slider(MainView& view) {
  ImGui::TextUnformatted(tr("NDI audio offset (ms)"));
  ImGui::PushID("audio_offset");
  const float width = ImGui::GetContentRegionAvail().x;
  const float height = ImGui::GetFrameHeight();
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // Dear ImGui refuses an item without width; a collapsed window's slider gets one pixel and takes no
  // input (value_at), so no NaN reaches the offset.
  ImGui::InvisibleButton("##audio_offset_slider", ImVec2(std::max(width, 1.0f), height));
  ui::locate_last_item("##audio_offset_slider");
  const bool held = ImGui::IsItemActive();
  const bool hovered = ImGui::IsItemHovered();
  int32_t value = view.settings.ndi_audio_offset_ms;
  if (held) {
    if (const std::optional<int32_t> under = offset_slider::value_at(ImGui::GetIO().MousePos.x, min.x, width)) value = *under;
  }
  const bool changed = value != view.settings.ndi_audio_offset_ms;
  const int32_t buffered_extra = std::max(0, view.ndi.output.audio.buffered_extra_ms.load());
  draw_offset_track(min, ImVec2(min.x + std::max(width, 1.0f), min.y + height), value, buffered_extra);
  if (hovered) ImGui::SetTooltip("%d ms", value);
  ImGui::PopID();

  if (changed) {
    view.settings.ndi_audio_offset_ms = value;
    view.ndi.output.audio.offset_ms.store(value);
  }
  if (view.panels.audio_offset_saves.should_save(changed, held, slider_save_pacing::clock::now()))
    save_settings_key(&OfxConfig::ndi_audio_offset_ms, view.settings.ndi_audio_offset_ms);

  ImGui::TextDisabled("%s", tr("Positive values delay audio; negative values advance it."));
  const std::string advance = offset_slider::advance_text(buffered_extra);
  ImGui::TextDisabled("%s: %s", tr("Max audio advance"), advance.c_str());
}

void draw_min_buffer_slider(MainView& view) {
  int32_t& min_buffer = view.settings.ndi_audio_min_buffer_ms;
  const bool changed = ui::SliderInt(tr("Min audio buffer (ms)"), &min_buffer, 40, 200, "%d");
  if (changed) view.ndi.output.audio.min_buffer_ms.store(min_buffer);
  if (view.panels.min_buffer_saves.should_save(changed, ImGui::IsItemActive(), slider_save_pacing::clock::now()))
    save_settings_key(&OfxConfig::ndi_audio_min_buffer_ms, min_buffer);
  ImGui::TextDisabled("%s", tr("Lower values reduce latency but may cause audio artifacts on negative offsets."));
}

void draw_update_channel(MainView::panel_state& panels) {
  if (!panels.beta_updates) panels.beta_updates = ConfigUtils::read_kavo_display_ofx_config().beta_updates;
  bool beta = *panels.beta_updates;
  if (ui::Checkbox(tr("Update to beta builds"), &beta)) {
    panels.beta_updates = beta;
    save_settings_key(&OfxConfig::beta_updates, beta);
  }
  ImGui::TextDisabled("%s", tr("Help > Check for updates... then looks for pre-release builds too."));
}

}  // namespace

void MainView::draw_advanced_section() {
  // A window drawn in the frame before was open all along; otherwise it opens now, and `beta_updates`
  // is read afresh, once: the file may have changed while it was closed.
  const int frame = ImGui::GetFrameCount();
  if (panels.advanced_drawn_frame != frame - 1) panels.beta_updates.reset();
  panels.advanced_drawn_frame = frame;

  if (ui::CollapsingHeader(panel_drawing::icon_label("\uf001", "A/V Sync"), ImGuiTreeNodeFlags_DefaultOpen)) {
    ImGui::Indent();
    draw_offset_slider(*this);
    draw_min_buffer_slider(*this);
    ImGui::Unindent();
  }
  if (ui::CollapsingHeader(panel_drawing::icon_label("\uf381", "Updates"), ImGuiTreeNodeFlags_DefaultOpen)) {
    ImGui::Indent();
    draw_update_channel(panels);
    ImGui::Unindent();
  }
}

}  // namespace kd
