// The main window's frame rate under the shell's pacing, counted in presented frames over 3 s of a
// 320x180 window: the preferred rate, the application's cap and the idle rate. A loaded two-core
// machine presents fewer frames than asked; more than asked is the fault this catches (flat out, the
// window presents hundreds a second under Xvfb).
#include <gtest/gtest.h>

#include <cstdlib>

#include "system/app_linux_gl/frames/window_render_stats.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/app_linux_gl/view_controller.h"
#include "tests/app_x11/shell_test_app.h"
#include "tests/support/prerequisite.h"

namespace {

using namespace std::chrono_literals;

struct pacing_case {
  const char* name;
  int preferred_fps;
  int target_fps;
  double idle_timeout;
  double expected_frames;  // in 3 s
};

void PrintTo(const pacing_case& c, std::ostream* out) { *out << c.name; }

class frame_pacing : public ::testing::TestWithParam<pacing_case> {};

TEST_P(frame_pacing, presents_about_the_rate_asked_for_and_never_much_more) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const pacing_case& c = GetParam();
  kavo::test::shell_run_scope scope;
  kavo::test::scripted_app app;
  app.target_fps = c.target_fps;
  app.idle_timeout = c.idle_timeout;
  kavo::test::quit_after(app, 3s);
  kavo::app_settings settings = kavo::test::small_window("pacing");
  settings.preferred_fps = c.preferred_fps;
  kavo::app::run(app, settings);
  const double presented = static_cast<double>(kavo::g_window_render_stats[0].frames_presented.load());
  RecordProperty("presented", std::to_string(presented));
  EXPECT_GE(presented, c.expected_frames / 4) << "far too few frames";
  EXPECT_LE(presented, c.expected_frames * 1.1) << "the pacing let more frames through than asked";
  EXPECT_EQ(app.calls, (std::vector<std::string>{"on_entry", "init", "shutdown", "on_exit"}));
}

INSTANTIATE_TEST_SUITE_P(rates, frame_pacing,
                         ::testing::Values(pacing_case{"preferred_60", 60, 0, 0.0, 180},
                                           pacing_case{"preferred_30", 30, 0, 0.0, 90},
                                           pacing_case{"target_20_under_60", 60, 20, 0.0, 60},
                                           pacing_case{"idle_timeout_0_1", 60, 0, 0.1, 30}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(frame_pacing_rate, preferred_rates_outside_30_to_240_resolve_to_the_bounds) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  for (const auto& [preferred, resolved] : {std::pair{10, 30}, std::pair{500, 240}}) {
    SCOPED_TRACE(preferred);
    kavo::test::shell_run_scope scope;
    kavo::test::scripted_app app;
    int rate = 0;
    app.on_draw = [&rate](kavo::test::scripted_app& a) {
      rate = kavo::shell::g_shell.main_thread.g_main_controller->pacer.rate;
      a.quit();
    };
    kavo::app_settings settings = kavo::test::small_window("pacing bounds");
    settings.preferred_fps = preferred;
    kavo::app::run(app, settings);
    EXPECT_EQ(rate, resolved);
  }
}

}  // namespace
