// KavoDisplay's main view under the shell from a prepared config.ini: it starts with its version in the
// log, shows the start screen's picture and the "Connect" button where they belong (the picture at each
// new size after a resize), and closing the window shuts it down once, saving its keys and giving back
// every buffer, texture and thread.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KavoDisplay/main_entry.h"
#include "KavoDisplayCommon/config/config_utils.h"
#include "KavoDisplayCommon/main_view/start_screen_art.h"
#include "system/app/app.h"
#include "system/memory/memory_pool.h"
#include "system/resources/resource_system.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/support/log_capture.h"
#include "tests/support/prerequisite.h"

namespace {

std::set<std::string> thread_names() {
  std::set<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.insert(name);
  }
  return names;
}

// The picture fills the window's height less 50 at its 900 : 666, centred, with black beside it.
void expect_start_picture(const kd::test::window_pixels& shot) {
  const float h = static_cast<float>(shot.height) - 50.0f;
  const float w = 1.3513514f * h;
  const float x0 = (static_cast<float>(shot.width) - w) * 0.5f;
  const auto& picture = kd::bg_image_data();
  // Points inside flat areas of the picture: bars, the grey steps, the stage.
  for (auto [px, py] : {std::pair{245, 200}, {520, 200}, {650, 200}, {600, 380}, {60, 60}, {840, 300}}) {
    const size_t at = (static_cast<size_t>(py) * kd::bg_image_width + static_cast<size_t>(px)) * 4;
    const uint32_t expected = (uint32_t{picture[at]} << 16) | (uint32_t{picture[at + 1]} << 8) | picture[at + 2];
    const int wx = static_cast<int>(x0 + (px + 0.5f) * w / kd::bg_image_width);
    const int wy = static_cast<int>((py + 0.5f) * h / kd::bg_image_height);
    EXPECT_LE(kd::test::channel_distance(shot.at(wx, wy), expected), 6)
        << "picture point " << px << "," << py << " in " << shot.width << "x" << shot.height;
  }
  if (x0 > 4) {
    EXPECT_EQ(shot.at(static_cast<int>(x0) / 2, shot.height / 2), 0u) << "beside the picture";
  }
  // Under the picture, beside the button.
  EXPECT_EQ(shot.at(4, shot.height - 20), 0u) << "under the picture";
}

TEST(main_view_start_screen, shows_the_picture_and_connect_and_closes_once_giving_everything_back) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kd::test::temporary_home home("window_w=960\nwindow_h=600\nview_mode=1\ngain=1.5\nshow_tester=true\n");
  kavo::test::log_capture log;
  const std::set<std::string> threads_before = thread_names();

  kd::test::main_view_app app;
  kd::test::window_pixels shot;
  ImRect connect_window;
  float line_height = 0.0f, text_width = 0.0f;
  kavo::system::texture textures[2];
  size_t saves_at_shutdown = 0;
  bool pool_whole = false, textures_gone = false;
  app.on_draw = [&](kd::test::main_view_app& a) {
    kd::MainView& view = a.main_view();
    if (a.draws == 2) view.settings.gamma = 2.2f;  // the user's change, saved at the close
    if (a.draws < 30 || !shot.rgb.empty()) return;
    shot = kd::test::read_main_window();
    if (ImGuiWindow* w = ImGui::FindWindowByName("##ConnectWindow")) connect_window = w->Rect();
    line_height = ImGui::GetTextLineHeight();
    text_width = ImGui::CalcTextSize("Connect").x;
    textures[0] = view.ui.background_texture;
    textures[1] = view.ui.logo_texture;
    a.quit();
  };
  app.on_shutdown = [&](kd::test::main_view_app& a) {
    // A second close, and a quit URL while closing, add nothing.
    a.main_view().shutdown();
    a.on_open_urls({"kavodisplay://quit"});
    saves_at_shutdown = log.count("Utils::save_ofx_config_in file(");
    auto* pool = kavo::system::memory_pool::ptr;
    std::lock_guard lock(pool->mutex);
    pool_whole = pool->free_list.size() == static_cast<size_t>(kavo::system::memory_pool::buffer_count);
    textures_gone = !kavo::system::resource_system::ptr->texture_is_valid(textures[0]) &&
                    !kavo::system::resource_system::ptr->texture_is_valid(textures[1]);
  };
  EXPECT_EQ(kd::main_entry(app), 0);

  EXPECT_TRUE(log.contains("Starting Kavo Display 2.0.35")) << log.text();
  ASSERT_FALSE(shot.rgb.empty()) << "no picture of the window";
  EXPECT_TRUE(kd::test::save_png(shot, home.screenshot_path("main_view_start_screen")));

  expect_start_picture(shot);

  // The button's window: at the text's centred place less 46, 55 above the bottom less the line, and
  // the button (text + 44 by two lines) with its margins.
  ASSERT_GT(line_height, 0.0f);
  EXPECT_NEAR(connect_window.Min.x, shot.width * 0.5f - text_width * 0.5f - 46.0f, 0.5f);
  EXPECT_NEAR(connect_window.Min.y, shot.height - 57.0f - line_height, 0.5f);
  EXPECT_NEAR(connect_window.GetWidth(), text_width + 44.0f + 48.0f, 0.5f);
  EXPECT_NEAR(connect_window.GetHeight(), 3.0f * line_height + 4.0f, 0.5f);

  EXPECT_EQ(log.count("Saving settings."), 1u);
  EXPECT_EQ(log.count("Releasing resources..."), 1u);
  EXPECT_EQ(saves_at_shutdown, 1u);
  EXPECT_TRUE(pool_whole);
  EXPECT_TRUE(textures_gone);
  const kd::OfxConfig saved = kd::ConfigUtils::read_kavo_display_ofx_config();
  EXPECT_FLOAT_EQ(saved.gain, 1.5f);
  EXPECT_FLOAT_EQ(saved.gamma, 2.2f);
  EXPECT_TRUE(saved.show_tester) << "keys the view does not save stay as they were";
  EXPECT_EQ(thread_names(), threads_before);
}

// The picture follows the window: after each resize it fills the new size, none of the old one left.
TEST(main_view_start_screen, the_picture_fills_the_window_after_each_resize) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kd::test::temporary_home home("window_w=640\nwindow_h=400\nview_mode=1\nautoconnect2=false\n");
  // Larger than the first in both directions (the picture reaches beyond the first size), then smaller
  // than it. The window opens with its top at 250 of the test display's 720 rows and keeps that top.
  const std::pair<int, int> sizes[] = {{900, 460}, {560, 360}, {720, 440}};
  std::vector<kd::test::window_pixels> shots;
  kd::test::main_view_app app;
  size_t next = 0;
  int settled = 0;
  app.on_draw = [&](kd::test::main_view_app& a) {
    if (shots.size() == std::size(sizes)) return;
    if (a.draws > 3000) a.quit();  // a size the window never takes
    if (a.draws < 10) return;      // the first frames draw the picture at the first size
    if (next == shots.size()) {
      kavo::app_set_window_content_size(sizes[next].first, sizes[next].second);
      ++next;
      settled = 0;
      return;
    }
    const ImVec2 window = ImGui::GetMainViewport()->Size;
    if (window.x != sizes[next - 1].first || window.y != sizes[next - 1].second) return;
    if (++settled < 10) return;
    shots.push_back(kd::test::read_main_window());
    if (shots.size() == std::size(sizes)) a.quit();
  };
  EXPECT_EQ(kd::main_entry(app), 0);
  ASSERT_EQ(shots.size(), std::size(sizes)) << "the window did not take every size";
  for (size_t i = 0; i < shots.size(); ++i) {
    ASSERT_EQ(shots[i].width, sizes[i].first);
    ASSERT_EQ(shots[i].height, sizes[i].second);
    expect_start_picture(shots[i]);
  }
  kd::test::save_png(shots[0], home.screenshot_path("main_view_start_screen_resized"));
}

// The start reads config.ini once: the entry, the application object and the main view share the
// record, so a file that does not read is reported once, not by each of them.
TEST(main_view_start, reads_the_settings_file_once) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kd::test::temporary_home home("window_w=960\nwindow_h=600\ngain 1.5\n");
  kavo::test::log_capture log;
  kd::test::main_view_app app;
  size_t reads_at_start = 0;
  app.on_draw = [&](kd::test::main_view_app& a) {
    if (a.draws != 3) return;
    reads_at_start = log.count("Utils::read_ofx_config exception");
    a.quit();
  };
  EXPECT_EQ(kd::main_entry(app), 0);
  EXPECT_TRUE(log.contains("Starting Kavo Display")) << log.text();
  EXPECT_EQ(reads_at_start, 1u) << log.text();
}

}  // namespace
