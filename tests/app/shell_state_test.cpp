// The shell's own rules over the start-up record and its operations, without a window.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "system/app/app.h"
#include "system/app_linux_gl/run/process_args.h"
#include "system/app_linux_gl/run/settings_resolution.h"
#include "system/app_linux_gl/shell_state.h"
#include "tests/support/temp_dir.h"

namespace {

// Gives the tests a kavo::app object to call operations on; its callbacks do nothing, and nothing
// here hands it to run.
class recording_app final : public kavo::app {
 public:
  bool on_entry() override { return true; }
  void on_exit() override {}
  bool init() override { return true; }
  void draw() override {}
  void shutdown() override {}
};

TEST(shell_settings, ui_scaling_above_a_half_is_kept_else_one) {
  // The limit itself is refused: 0.5 comes back as 1, while 0.75 is kept.
  const std::pair<float, float> cases[] = {{0.0f, 1.0f}, {0.5f, 1.0f}, {0.75f, 0.75f}, {-2.0f, 1.0f}, {2.0f, 2.0f}};
  for (const auto& [given, handed] : cases) EXPECT_EQ(kavo::shell::resolve_ui_scaling(given), handed) << given;
}

TEST(shell_settings, set_colorspace_stores_values_outside_0_to_2_as_2) {
  recording_app app;
  // Out of range does not mean the nearest end: -1 becomes 2, not 0.
  const std::pair<int, int> cases[] = {{-1, 2}, {7, 2}, {0, 0}, {1, 1}, {2, 2}, {INT32_MIN, 2}};
  for (const auto& [given, stored] : cases) {
    app.set_colorspace(given);
    EXPECT_EQ(kavo::shell::g_shell.main_thread.g_requested_preview_colorspace, stored) << given;
  }
}

TEST(shell_settings, window_sizes_outside_the_window_range_open_the_default_size) {
  struct size_case {
    int width, height;
    bool kept;
  };
  // Both limits belong to the range: 100 and 16384 are kept, 99 and 16385 are refused.
  const size_case cases[] = {{1280, 800, true}, {100, 16384, true}, {0, 800, false}, {99, 800, false},
                             {1280, -5, false}, {16385, 800, false}};
  for (const size_case& c : cases) {
    int width = c.width;
    int height = c.height;
    EXPECT_EQ(kavo::shell::resolve_window_size(width, height), c.kept) << c.width << "x" << c.height;
    // A refused size is replaced in the caller's own variables: 1280 x -5 comes back as 1280 x
    // 800.
    EXPECT_EQ(width, c.kept ? c.width : 1280);
    EXPECT_EQ(height, c.kept ? c.height : 800);
  }
}

TEST(shell_settings, the_record_texts_are_copied) {
  std::string title = "Kavo Display 2.0.35";
  std::string log_path = "/tmp/some.log";
  kavo::app_settings settings;
  settings.title = title.c_str();
  settings.log_path = log_path.c_str();
  kavo::shell::store_app_settings(settings);
  // Overwrites the text in place at the same length, so a record that had kept only the pointers
  // would now read as a row of x's.
  title.assign(title.size(), 'x');
  log_path.assign(log_path.size(), 'x');
  EXPECT_STREQ(kavo::shell::g_shell.main_thread.g_app_settings.title, "Kavo Display 2.0.35");
  EXPECT_STREQ(kavo::shell::g_shell.main_thread.g_app_settings.log_path, "/tmp/some.log");
  // Never set above, this path reads back as an empty string; EXPECT_STREQ would not accept null
  // for it.
  EXPECT_STREQ(kavo::shell::g_shell.main_thread.g_app_settings.imgui_ini_path, "");

  settings.log_path = nullptr;  // no log file stays no log file
  kavo::shell::store_app_settings(settings);
  EXPECT_EQ(kavo::shell::g_shell.main_thread.g_app_settings.log_path, nullptr);
}

TEST(shell_settings, process_arguments_come_from_the_nul_separated_list) {
  kavo::test::temp_dir dir;
  const std::string path = dir.file("cmdline");
  // The length is given because a plain C string would end at the first NUL: 12 + 8 + 1 + 11 = 32
  // bytes. The lone NUL is an empty argument and is kept; the last one ends "with space" and
  // starts no fifth argument.
  std::ofstream(path, std::ios::binary) << std::string("KavoDisplay\0connect\0\0with space\0", 32);
  EXPECT_EQ(kavo::shell::read_process_args(path),
            (kavo::fbvector<kavo::fbstring>{"KavoDisplay", "connect", "", "with space"}));
  EXPECT_TRUE(kavo::shell::read_process_args(dir.file("missing")).empty());
  // Without a path the list is this process's own, so the check below depends on the test binary's
  // name.
  const auto own = kavo::shell::read_process_args();
  ASSERT_FALSE(own.empty());
  EXPECT_NE(own.front().find("kavo_tests_app"), std::string::npos);
}

TEST(shell_operations, report_the_linux_backend_and_sdr_headroom) {
  recording_app app;
  EXPECT_STREQ(app.backend_version(), "Linux::OpenGL");
  EXPECT_EQ(app.get_shared_ctx(), (std::pair<void*, void*>{nullptr, nullptr}));
  kavo::edr_info info;
  EXPECT_FALSE(app.get_current_edr_info(info)) << "no main window";
  EXPECT_EQ(app.get_window_handle(), nullptr);
  // g_shell outlives each test and still holds what earlier ones stored; the reset leaves edr as
  // the only difference between the two formats.
  kavo::shell::g_shell.main_thread.g_app_settings = {};
  kavo::shell::g_shell.main_thread.g_app_settings.edr = true;
  EXPECT_EQ(app.get_pixel_fmt(), 36);
  kavo::shell::g_shell.main_thread.g_app_settings.edr = false;
  EXPECT_EQ(app.get_pixel_fmt(), 26);
  EXPECT_EQ(app.get_resource_url_linux("no such resource"), "");
}

}  // namespace
