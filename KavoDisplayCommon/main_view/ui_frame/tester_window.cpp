// The Tester window, a developer's window: the UI's and the received stream's frame timing, the frame
// queue and the receive pool, and the controls of the built-in test-pattern source. Plain Dear ImGui
// widgets at fixed pixel sizes, each telling the item locator where it is; only the title is
// translated.
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "KavoDisplayCommon/main_view/panels/panel_drawing.h"
#include "KavoDisplayCommon/main_view/ui_frame/tester_statistics.h"
#include "core/log/logger.h"
#include "system/clock/clock.h"
#include "system/imgui/ui_widgets/ui_locator.h"

namespace kd {
namespace {

using panel_drawing::tr;

const ImVec2 tester_wide_button{120.0f, 25.0f};
const ImVec2 tester_rate_button{35.0f, 25.0f};
constexpr int tester_max_fps = 60;

bool tester_button(const char* label, const ImVec2& size) {
  const bool pressed = ImGui::Button(label, size);
  ui::locate_last_item(label);
  return pressed;
}

// A text line the tests can find by what it says.
void tester_line(const char* text) {
  ImGui::TextUnformatted(text);
  ui::locate_last_item(text);
}

// The time between the last two received frames in whole milliseconds (0 until two came).
uint32_t received_frame_ms(const MainView& view) {
  const int64_t ns = view.stream.received_interval_ns.load(std::memory_order_relaxed);
  return static_cast<uint32_t>(std::clamp<int64_t>(ns / 1'000'000, 0, UINT32_MAX));
}

// Starts the source. When it cannot start (no publisher, which Tester::start logs, or no thread), an
// error popup says so and the window keeps offering "Start"; nothing escapes into the UI frame.
void start_tester(MainView& view) {
  bool started = false;
  try {
    started = view.tester.start();
  } catch (const std::exception& e) {
    kavo::core::log()->error("Tester window: the test-pattern source could not start: {}", e.what());
  }
  if (!started) view.queue_error_msg(tr("The test-pattern source could not start."), {});
}

void tester_mode_radio(const char* label, TesterMode mode, Tester& tester, TesterSettings& settings) {
  const bool clicked = ImGui::RadioButton(label, settings.mode == mode);
  ui::locate_last_item(label);
  if (!clicked) return;
  settings.mode = mode;
  tester.update_settings(settings);
}

// The controls of a running source; every change goes to it at once.
void draw_tester_controls(Tester& tester, TesterSettings& settings) {
  if (tester_button("Stop", tester_wide_button)) tester.stop();

  int fps = settings.fps;
  const float track_width = ImGui::CalcItemWidth();
  // Clamped also when typed in (ctrl+click): the field is 8 bits wide. 0 sends back to back.
  const bool fps_changed = ImGui::SliderInt("FPS", &fps, 0, tester_max_fps, "%d", ImGuiSliderFlags_AlwaysClamp);
  // The track alone, without the label beside it.
  const ImVec2 track_min = ImGui::GetItemRectMin();
  ui::locate_item("FPS", ImRect(track_min, ImVec2(track_min.x + track_width, ImGui::GetItemRectMax().y)));
  if (fps_changed) {
    settings.fps = static_cast<uint8_t>(std::clamp(fps, 0, tester_max_fps));
    tester.update_settings(settings);
  }

  tester_mode_radio("Gradients", TesterMode::gradients, tester, settings);
  tester_mode_radio("Color Bars", TesterMode::color_bars, tester, settings);
  tester_mode_radio("Sin Wave", TesterMode::sine_wave, tester, settings);

  char size_text[96];
  std::snprintf(size_text, sizeof(size_text), "Image size: %dx%d %dbpp", static_cast<int>(settings.width),
                static_cast<int>(settings.height), static_cast<int>(settings.bytes_per_pixel));
  tester_line(size_text);

  // Each button changes only its own fields.
  bool changed = false;
  if (tester_button("Set to 1080p", tester_wide_button)) {
    settings.width = 1920;
    settings.height = 1080;
    changed = true;
  }
  ImGui::SameLine();
  if (tester_button("Set to 4K", tester_wide_button)) {
    settings.width = 3840;
    settings.height = 2160;
    changed = true;
  }
  if (tester_button("Set to 8bit", tester_wide_button)) {
    settings.ten_bit = false;
    changed = true;
  }
  ImGui::SameLine();
  if (tester_button("Set to 10bit", tester_wide_button)) {
    settings.ten_bit = true;
    changed = true;
  }
  if (tester_button("Set to 3bpp", tester_wide_button)) {
    settings.bytes_per_pixel = 3;
    changed = true;
  }
  ImGui::SameLine();
  if (tester_button("Set to 4bpp", tester_wide_button)) {
    settings.bytes_per_pixel = 4;
    changed = true;
  }
  struct rate_choice {
    const char* label;
    uint8_t fps;
  };
  static constexpr rate_choice rates[] = {{"24p", 24}, {"25p", 25}, {"30p", 30}, {"50p", 50}, {"60p", 60}};
  for (const rate_choice& rate : rates) {
    if (&rate != rates) ImGui::SameLine();
    if (tester_button(rate.label, tester_rate_button)) {
      settings.fps = rate.fps;
      changed = true;
    }
  }
  const bool random_toggled = ImGui::Checkbox("Random", &settings.random_size);
  ui::locate_last_item("Random");
  if (changed || random_toggled) tester.update_settings(settings);
}

}  // namespace

void MainView::draw_tester() {
  if (!ui.tester_open) return;
  tester_panel_state& panel = ui.tester_panel;
  const timing_lines lines =
      next_timing_lines(panel.timing, static_cast<int64_t>(kavo::system::clock::now_us()), received_frame_ms(*this));
  if (!ImGui::Begin(tr("Kavo Display | Tester"), &ui.tester_open, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::End();
    return;
  }
  tester_line(lines.fps.c_str());
  tester_line(lines.frame_fps.c_str());
  tester_line(lines.display_time.c_str());
  tester_line(lines.received_time.c_str());

  ImGui::Separator();
  ImGui::Text("Queue size: %d", static_cast<int>(queued_frames()));
  ImGui::Text("MemPool size: %d", static_cast<int>(mem_pool::slot_count));
  // One reading of the free ring under its lock, while the receive and display threads lend and give back.
  const std::string marks = "MemPool avail: " + free_slot_marks(frame_pool.free_slot_ids());
  tester_line(marks.c_str());

  if (tester.running) {
    draw_tester_controls(tester, panel.settings);
  } else if (tester_button("Start", tester_wide_button)) {
    start_tester(*this);
  }
  ImGui::End();
}

}  // namespace kd
