// KavoDisplay killed (SIGKILL) while a slider dragged with the pointer saves config.ini, 50 times: each
// time the file is whole, holds one of the values the drag saved and the rest as it was, and the next
// start leaves no temporary of the killed save behind. A save on a RAM disk lasts well under a
// millisecond and comes every 200 ms, so a kill at any odd moment would nearly always fall between
// saves: each kill waits for a save to begin (the program opens config.ini), or two in three for the
// save's temporary to appear, and lands a random part of that step's length later. The kills fall
// before, during and after the temporary's rename; the test says how many left a temporary.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>

#include "tests/e2e_settings/display_sliders.h"
#include "tests/e2e_settings/settings_on_disk.h"
#include "tests/e2e_settings/settings_saves_watch.h"
#include "tests/e2e_settings/slider_sweep.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using kavo::e2e::slider_grab;
using clock_type = std::chrono::steady_clock;

constexpr int kill_count = 50;

// Values away from the defaults, and a section of another version, which a save writes after the
// record's keys: a file cut short cannot pass for a whole one.
constexpr const char* prepared_settings =
    "autoconnect2=false\nconnect_id=e2e_settings\ngain=1.25\nwindow_state="
    "kept by every save of the slider\n[another_version]\nkept=whole\n";

// The gamma a click at `x` saves.
float gamma_saved_by_click(kavo::e2e::x_test_pointer& pointer, kavo::e2e::display_process& app,
                           const std::string& path, const slider_grab& gamma, int x) {
  const float before = kavo::e2e::read_settings_on_disk(path).record.gamma;
  kavo::e2e::click_at(pointer, app.window(), x, gamma.y, gamma.track_left / 2, gamma.y);
  kavo::test::wait_until([&] { return kavo::e2e::read_settings_on_disk(path).record.gamma != before; });
  return kavo::e2e::read_settings_on_disk(path).record.gamma;
}

// How long a save takes, from the program's opening of config.ini to its rename, and how long its
// temporary lives, over a few saves of a sweep (medians); zeros when no save was seen.
struct save_timing {
  clock_type::duration save{}, temporary{};
};

save_timing measure_saves(kavo::e2e::settings_saves_watch& watch) {
  std::vector<clock_type::duration> saves, temporaries;
  for (int save = 0; save < 5; ++save) {
    watch.forget();
    if (!watch.wait_for_open(2s)) break;
    const auto begun = clock_type::now();
    if (!watch.wait_for_temporary(2s)) break;
    const auto created = clock_type::now();
    if (!watch.wait_for_replace(2s)) break;
    saves.push_back(clock_type::now() - begun);
    temporaries.push_back(clock_type::now() - created);
  }
  if (saves.empty()) return {};
  std::sort(saves.begin(), saves.end());
  std::sort(temporaries.begin(), temporaries.end());
  return {saves[saves.size() / 2], temporaries[temporaries.size() / 2]};
}

void spin_for(clock_type::duration length) {
  const auto end = clock_type::now() + length;
  while (clock_type::now() < end) {
  }
}

long long as_ms(clock_type::duration length) { return std::chrono::duration_cast<std::chrono::milliseconds>(length).count(); }
long long as_us(clock_type::duration length) { return std::chrono::duration_cast<std::chrono::microseconds>(length).count(); }

TEST(settings_file, stays_whole_when_the_program_is_killed_while_a_dragged_slider_saves) {
  KAVO_REQUIRE_E2E_PREREQUISITES();
  kavo::e2e::x_test_pointer pointer;
  KAVO_REQUIRE_PREREQUISITE(pointer.ready(), "the X server's XTest extension", "Xvfb has it");
  kavo::e2e::display_home home;
  const std::string path = home.config_path();
  std::ofstream(path, std::ios::binary) << prepared_settings;
  kavo::e2e::display_options options;  // no lines: every start keeps the file as the last run left it
  options.autoconnect = false;
  kavo::e2e::settings_saves_watch watch(home.data_folder());
  ASSERT_TRUE(watch.ready());

  const auto test_begun = clock_type::now();
  auto app = std::make_unique<kavo::e2e::display_process>(home);
  const std::vector<slider_grab> grabs = kavo::e2e::start_showing_sliders(*app, options);
  ASSERT_GE(grabs.size(), 2u) << app->failure() << app->output();
  const slider_grab gamma = grabs[0];
  // The sweep's ends and the values the program saves there; every value of the sweep lies between.
  const int low_x = gamma.x_of(0.6f, 1.0f), high_x = gamma.x_of(2.4f, 1.0f);
  const float low = gamma_saved_by_click(pointer, *app, path, gamma, low_x);
  const float high = gamma_saved_by_click(pointer, *app, path, gamma, high_x);
  ASSERT_LT(low, high);
  const kavo::e2e::settings_on_disk reference = kavo::e2e::read_settings_on_disk(path);
  ASSERT_TRUE(reference.whole) << reference.error;
  ASSERT_EQ(reference.record.unknown.sections.size(), 1u);

  save_timing timing;
  {
    kavo::e2e::slider_sweep sweep(pointer, app->window(), low_x, high_x, gamma.y);
    timing = measure_saves(watch);
  }
  ASSERT_GT(timing.save.count(), 0) << "no save while the slider was dragged";

  std::mt19937 random(20240611);
  int left_temporary = 0;
  clock_type::duration starting{};
  const auto kills_begun = clock_type::now();
  for (int round = 0; round < kill_count; ++round) {
    SCOPED_TRACE("kill " + std::to_string(round + 1));
    if (round > 0) {
      app = std::make_unique<kavo::e2e::display_process>(home);
      const auto start = clock_type::now();
      ASSERT_FALSE(kavo::e2e::start_showing_sliders(*app, options).empty()) << app->failure() << app->output();
      starting += clock_type::now() - start;
      EXPECT_EQ(kavo::e2e::save_temporaries_in(home.data_folder()), std::vector<std::string>{})
          << "left by the killed save after the start";
    }
    {
      kavo::e2e::slider_sweep sweep(pointer, app->window(), low_x, high_x, gamma.y);
      std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<>(0, 400)(random)));
      watch.forget();
      // Two kills in three aim at the short life of the temporary (its first part: the watch wakes late),
      // the rest anywhere in the save.
      const bool at_temporary = round % 3 != 0;
      ASSERT_TRUE(at_temporary ? watch.wait_for_temporary(2s) : watch.wait_for_open(2s))
          << "no save while the slider was dragged";
      const int share = std::uniform_int_distribution<>(0, at_temporary ? 60 : 120)(random);
      spin_for((at_temporary ? timing.temporary : timing.save) * share / 100);
      ASSERT_EQ(kill(app->pid(), SIGKILL), 0);
      app->kill_now();
    }
    // Off the card, so the next window draws its grabs unhovered.
    pointer.move(gamma.track_left / 2, gamma.y);
    if (!kavo::e2e::save_temporaries_in(home.data_folder()).empty()) ++left_temporary;

    const kavo::e2e::settings_on_disk found = kavo::e2e::read_settings_on_disk(path);
    ASSERT_TRUE(found.whole) << found.error;
    EXPECT_GE(found.record.gamma, low);
    EXPECT_LE(found.record.gamma, high);
    kd::OfxConfig rest = found.record;
    rest.gamma = reference.record.gamma;
    EXPECT_TRUE(rest == reference.record) << "a key other than gamma changed:\n" << found.text;
  }
  const auto kills_took = clock_type::now() - kills_begun;
  // Else no kill tested what a temporary left behind comes to.
  EXPECT_GT(left_temporary, 0) << "no kill landed between a temporary's creation and its rename";

  app = std::make_unique<kavo::e2e::display_process>(home);
  ASSERT_FALSE(kavo::e2e::start_showing_sliders(*app, options).empty()) << app->failure() << app->output();
  EXPECT_EQ(kavo::e2e::save_temporaries_in(home.data_folder()), std::vector<std::string>{});
  EXPECT_EQ(app->end_with(SIGTERM, 10s), 0) << app->output();
  EXPECT_TRUE(kavo::e2e::read_settings_on_disk(path).whole);

  std::cout << "[ kills ] " << kill_count << " kills, " << left_temporary << " between a temporary's creation and its rename; "
            << "a save takes " << as_us(timing.save) << " us, its temporary lives " << as_us(timing.temporary) << " us; "
            << "the kills took " << as_ms(kills_took) << " ms (a start until the sliders show: "
            << as_ms(starting) / (kill_count - 1) << " ms), the test " << as_ms(clock_type::now() - test_begun) << " ms\n";
}

}  // namespace
