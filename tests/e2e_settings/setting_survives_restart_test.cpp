// A setting changed in KavoDisplay's window with the pointer is the one the next start loads and
// shows: Gamma clicked to about 2 on its slider is saved in config.ini, kept by the orderly end, read
// by the next start, and drawn there with the grab where the click left it.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/e2e_settings/display_sliders.h"
#include "tests/e2e_settings/settings_on_disk.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using kavo::e2e::slider_grab;

TEST(settings_in_the_window, gamma_set_with_the_pointer_is_loaded_and_shown_after_a_restart) {
  KAVO_REQUIRE_E2E_PREREQUISITES();
  kavo::e2e::x_test_pointer pointer;
  KAVO_REQUIRE_PREREQUISITE(pointer.ready(), "the X server's XTest extension", "Xvfb has it");
  kavo::e2e::display_home home;
  kavo::e2e::display_options options;
  options.autoconnect = false;
  options.config_lines = {"autoconnect2=false"};

  const auto gamma_on_disk = [&home] { return kavo::e2e::read_settings_on_disk(home.config_path()).record.gamma; };
  float saved_gamma = 0.0f;
  int shown_at = 0, gain_at = 0;
  {
    kavo::e2e::display_process app(home);
    const std::vector<slider_grab> grabs = kavo::e2e::start_showing_sliders(app, options);
    ASSERT_GE(grabs.size(), 2u) << app.failure() << app.output();
    // The Display card's sliders, Gamma above Gain, both at 1.0.
    const slider_grab gamma = grabs[0];
    gain_at = grabs[1].x;
    const int target = gamma.x_of(2.0f, 1.0f);
    kavo::e2e::click_at(pointer, app.window(), target, gamma.y, gamma.track_left / 2, gamma.y);
    ASSERT_TRUE(kavo::test::wait_until([&] { return gamma_on_disk() != 1.0f; })) << "no save of the click";
    const kavo::e2e::settings_on_disk saved = kavo::e2e::read_settings_on_disk(home.config_path());
    ASSERT_TRUE(saved.whole) << saved.error;
    saved_gamma = saved.record.gamma;
    EXPECT_NEAR(saved_gamma, 2.0f, 0.05f);
    const std::vector<slider_grab> after = kavo::e2e::sliders_shown(app);
    ASSERT_GE(after.size(), 2u);
    EXPECT_NEAR(after[0].x, target, 2);
    shown_at = after[0].x;
    EXPECT_EQ(app.end_with(SIGTERM, 10s), 0) << app.output();
  }
  EXPECT_EQ(gamma_on_disk(), saved_gamma) << "the end saved another gamma";

  // The file as the first run left it: no lines given, so the start writes none.
  kavo::e2e::display_process again(home);
  kavo::e2e::display_options restart;
  restart.autoconnect = false;
  const std::vector<slider_grab> grabs = kavo::e2e::start_showing_sliders(again, restart);
  ASSERT_GE(grabs.size(), 2u) << again.failure() << again.output();
  // A pixel either way: the grab is antialiased, and the saved value is rounded to the slider's format.
  EXPECT_NEAR(grabs[0].x, shown_at, 1) << "the restarted window shows another gamma";
  EXPECT_NEAR(grabs[1].x, gain_at, 1) << "Gain, left alone, shows another value";
  EXPECT_EQ(gamma_on_disk(), saved_gamma);
  EXPECT_EQ(again.end_with(SIGTERM, 10s), 0) << again.output();
}

}  // namespace
