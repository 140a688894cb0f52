// The user's LUT in KavoDisplay's own window: loaded from a .cube or an .icc file while the stream is
// paused, applied at the next frame to the picture the main view kept, and compared with OpenColorIO
// and transicc; failed loads keep the LUT in use, and quick loads apply the last one whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "network/wire/wire_enums.h"
#include "tests/kd_main_view/test_luts.h"
#include "tests/kd_main_view_x11/card_readback.h"
#include "tests/kd_main_view_x11/frame_sender.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/kd_main_view_x11/road_steps.h"
#include "tests/support/log_capture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/temp_dir.h"

namespace {

using kd::test::adobe_rgb_path;
using kd::test::colour;
using kd::test::expect_near;
using kd::test::expect_window;
using kd::test::main_view_app;
using kd::test::road_step;


// A run whose card was shown and whose stream then stopped, so every later picture is the main view's
// kept frame processed again.
class paused_card_run {
 public:
  // The members are built in the order they are declared: the name first, because the home's
  // config and the sender must both use the same stream. The steps begin with showing the card and
  // stopping; the methods below only append to them, and nothing runs until run().
  paused_card_run()
      : stream_(kavo::test::unique_name("kd_lut")), home_(kd::test::road_config(stream_)), sender_(stream_) {
    steps = kd::test::show_then_stop(sender_, kd::test::card_frame(kavo::network::pixel_format::RGB8U, 4));
  }

  // Loads `path` and waits for its task; `after_task` checks the outcome before any render saw it.
  void load(const std::string& path, std::function<void(main_view_app&)> after_task = {}) {
    // The path and the check are captured by value because the step runs later, when the caller's
    // temporaries are gone. Waiting and checking within one step lets after_task see the state
    // exactly as the task left it.
    steps.push_back({"load " + path, [path, after_task](main_view_app& a) {
                       a.main_view().load_lut(path);
                       a.main_view().user_lut.lut_task.wait();
                       if (after_task) after_task(a);
                       return true;
                     }});
  }
  // The next frame applied the loaded LUT.
  void applied(const std::string& what) {
    // This does not poll: it returns true whatever it finds, so a LUT that is not yet in state 4
    // when this step first runs fails the test instead of being waited for.
    steps.push_back({"applied " + what, [what](main_view_app& a) {
                       EXPECT_EQ(a.main_view().user_lut.lut_state.load(), 4) << what;
                       EXPECT_TRUE(a.main_view().user_lut.lut_enabled) << what;
                       return true;
                     }});
  }
  // A few frames later: the processed picture at the card's points, and the window when asked.
  void read(std::vector<colour>& processed, kd::test::window_pixels* window = nullptr) {
    // Shared, so that copies of the step's function keep one starting count; -1 means the step has
    // not run yet.
    auto since = std::make_shared<int>(-1);
    // Holds references to the caller's results and fills them during run(), so they must outlive
    // it and must not move in memory meanwhile.
    steps.push_back({"read", [&processed, window, since](main_view_app& a) {
                       if (*since < 0) *since = a.draws;
                       // If draws is 10 at the first call, the picture is read once it reaches 13,
                       // which leaves time for the new picture to get to the window.
                       if (a.draws < *since + 3) return false;
                       processed = kd::test::processed_at(a.main_view(), kd::test::card_points());
                       if (window != nullptr) *window = kd::test::read_main_window();
                       return true;
                     }});
  }
  void run() {
    // The application lives only for this call, so results must be copied out by the steps. An
    // empty string from run_steps means that every step finished within the 30 seconds.
    main_view_app app;
    EXPECT_EQ(kd::test::run_steps(app, steps, std::chrono::seconds(30)), "");
  }
  std::string screenshot_path(const std::string& name) const { return home_.screenshot_path(name); }

  std::vector<road_step> steps;

 private:
  std::string stream_;
  kd::test::temporary_home home_;
  kd::test::frame_sender sender_;
};

std::vector<colour> ocio_reference(const std::string& cube) {
  const std::vector<colour> expected = kd::test::ocio_linear(cube, kd::test::values_of(kd::test::card_points()));
  // A fatal assertion cannot be used in a function that returns a value, so the callers assert
  // that the result is not empty.
  EXPECT_FALSE(expected.empty()) << "OpenColorIO's Python module (python3-pyopencolorio) did not evaluate " << cube;
  return expected;
}

TEST(main_view_lut, a_cube_and_an_icc_file_apply_at_the_next_frame_to_the_paused_picture) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  KAVO_REQUIRE_PREREQUISITE(std::filesystem::exists(adobe_rgb_path), "colord-data's profiles",
                            "scripts/setup.sh installs colord-data");
  kavo::test::temp_dir folder;
  const std::string cube = folder.file("swap_curve.cube");
  kd::test::write_cube(kd::test::swap_curve_lut(), cube);
  const std::vector<colour> expected_cube = ocio_reference(cube);
  // The references are worked out by outside tools before the application starts, so a missing
  // tool ends the test without opening a window.
  const std::vector<colour> expected_icc =
      kd::test::transicc_from_srgb(adobe_rgb_path, kd::test::values_of(kd::test::card_points()));
  ASSERT_FALSE(expected_cube.empty());
  ASSERT_FALSE(expected_icc.empty()) << "transicc (liblcms2-utils) failed";

  kavo::test::log_capture log;
  paused_card_run run;
  std::vector<colour> before, through_cube, through_icc;
  kd::test::window_pixels shown_before, shown_cube, shown_icc;
  // Written by the observer during the load task and read in a later check. It starts at -1, so an
  // observer that was never called fails the comparison with 1.
  auto state_in_task = std::make_shared<std::atomic<int32_t>>(-1);
  run.read(before, &shown_before);
  run.steps.push_back({"observe", [state_in_task](main_view_app& a) {
                         a.main_view().user_lut.lut_task_observer = [state_in_task, &a](const kavo::fbstring&) {
                           *state_in_task = a.main_view().user_lut.lut_state.load();
                         };
                         return true;
                       }});
  // The states seen over a good load are 1 while the task runs, 3 once it has finished, and 4
  // after a frame has applied the LUT. lut_enabled must still be false at 3, as no LUT was in use
  // before.
  run.load(cube, [&](main_view_app& a) {
    EXPECT_EQ(a.main_view().user_lut.lut_name, "swap_curve");
    EXPECT_EQ(state_in_task->load(), 1) << "loading while the task ran";
    EXPECT_EQ(a.main_view().user_lut.lut_state.load(), 3) << "waiting for the main thread";
    EXPECT_FALSE(a.main_view().user_lut.lut_enabled);
  });
  run.applied("the .cube");
  run.read(through_cube, &shown_cube);
  run.load(adobe_rgb_path, [](main_view_app& a) {
    EXPECT_EQ(a.main_view().user_lut.lut_name, "AdobeRGB1998");
    EXPECT_EQ(a.main_view().user_lut.lut_state.load(), 3);
  });
  run.applied("the .icc");
  run.read(through_icc, &shown_icc);
  run.run();

  EXPECT_TRUE(log.contains("Loaded LUT [33]: " + cube)) << log.text();
  const std::vector<colour> card = kd::test::values_of(kd::test::card_points());
  // The tight limit shows that the picture passes unchanged without a LUT, so the later
  // differences come from the LUT alone.
  expect_near(before, card, 1e-6, "before any LUT");
  expect_window(kd::test::window_at(shown_before, kd::test::card_points()), card, 1, "window before any LUT");
  // Saved before the comparisons of the .cube, so the picture is there to look at when they fail.
  kd::test::save_png(shown_cube, run.screenshot_path("main_view_lut_swap_curve"));
  expect_near(through_cube, expected_cube, 1e-3, "the .cube, processed");
  expect_window(kd::test::window_at(shown_cube, kd::test::card_points()), expected_cube, 1, "the .cube, window");
  expect_window(kd::test::window_at(shown_icc, kd::test::card_points()), expected_icc, 2, "the .icc, window");
}

// Each failure ends in state 2 with its log line; the picture keeps the LUT in use, and the next load
// applies.
TEST(main_view_lut, a_failed_load_keeps_the_lut_in_use_and_the_next_load_applies) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kavo::test::temp_dir folder;
  const std::string first = folder.file("first.cube"), second = folder.file("second.cube");
  kd::test::write_cube(kd::test::swap_curve_lut(), first);
  kd::test::write_cube(kd::test::second_lut(), second);
  const std::vector<colour> expected[2] = {ocio_reference(first), ocio_reference(second)};
  ASSERT_FALSE(expected[0].empty());
  ASSERT_FALSE(expected[1].empty());

  struct failure {
    std::string name, path, log_line;
    bool task_throws;
  };
  // FILM.CUBE gets a valid LUT, so only its capital extension can be the reason for refusal. The
  // broken file announces 33 x 33 x 33 = 35937 entries but holds two lines, the second one a
  // number short.
  const std::string capitals = folder.file("FILM.CUBE"), broken = folder.file("broken.cube"),
                    unreadable = folder.file("display.icc");
  kd::test::write_cube(kd::test::second_lut(), capitals);
  kd::test::write_file(broken, "LUT_3D_SIZE 33\n0 0 0\n0.5 0.5\n");
  kd::test::write_file(unreadable, "not a profile");
  // The last case loads a good file; its failure comes from the observer, which throws inside the
  // task and must end in the same state and log line as a bad file.
  const std::vector<failure> failures = {
      {"broken .cube", broken, "Could not load the LUT: " + broken, false},
      {"FILM.CUBE", capitals, "Unknown file type!", false},
      {"unreadable .icc", unreadable, "Could not load the LUT: " + unreadable, false},
      {"throwing task", second, "Could not load the LUT: " + second, true},
  };

  kavo::test::log_capture log;
  paused_card_run run;
  run.load(first);
  run.applied("the first LUT");
  // Sized in advance because read() keeps references to the elements; growing these vectors in the
  // loop would leave the earlier steps with dangling ones.
  std::vector<std::vector<colour>> kept(failures.size()), next(failures.size());
  for (size_t i = 0; i < failures.size(); ++i) {
    const failure& f = failures[i];
    // Runs as a step of its own so that the observer is in place before the load starts. f may be
    // captured by reference, as failures outlives run().
    run.steps.push_back({"arm " + f.name, [&f](main_view_app& a) {
                           a.main_view().user_lut.lut_task_observer = nullptr;
                           if (f.task_throws)
                             a.main_view().user_lut.lut_task_observer = [](const kavo::fbstring&) {
                               throw std::runtime_error("out of memory");
                             };
                           return true;
                         }});
    run.load(f.path, [&f, &log](main_view_app& a) {
      EXPECT_EQ(a.main_view().user_lut.lut_state.load(), 2) << f.name;
      EXPECT_TRUE(log.contains(f.log_line)) << f.name << "\n" << log.text();
      // Removed at once, or the good load that follows would throw as well.
      a.main_view().user_lut.lut_task_observer = nullptr;
    });
    run.read(kept[i]);
    // Alternately the second and the first LUT: each must replace the one in use.
    run.load(i % 2 == 0 ? second : first);
    run.applied("after " + f.name);
    run.read(next[i]);
  }
  run.run();

  for (size_t i = 0; i < failures.size(); ++i) {
    // The first LUT is in use at i = 0 and the second replaces it; at i = 1 the second is in use
    // and the first replaces it. So an even i keeps expected[0] and moves to expected[1], and an
    // odd i does the opposite.
    const size_t in_use = i % 2 == 0 ? 0 : 1;
    expect_near(kept[i], expected[in_use], 1e-3, failures[i].name + ": the LUT in use");
    expect_near(next[i], expected[1 - in_use], 1e-3, failures[i].name + ": the next load");
  }
}

TEST(main_view_lut, two_loads_in_quick_succession_apply_the_second_whole) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kavo::test::temp_dir folder;
  const std::string paths[2] = {folder.file("first.cube"), folder.file("second.cube")};
  kd::test::write_cube(kd::test::swap_curve_lut(), paths[0]);
  kd::test::write_cube(kd::test::second_lut(), paths[1]);
  const std::vector<colour> expected[2] = {ocio_reference(paths[0]), ocio_reference(paths[1])};
  ASSERT_FALSE(expected[0].empty());
  ASSERT_FALSE(expected[1].empty());

  constexpr int rounds = 12;
  paused_card_run run;
  std::vector<std::vector<colour>> shown(rounds);
  for (int round = 0; round < rounds; ++round) {
    // Round 0 loads the second file and then the first, round 1 the reverse. The LUT left by the
    // round before is thus the same as the one overtaken in this round, and either of them showing
    // up fails the comparison.
    const int last = round % 2;
    // There is no wait between the two calls, so the second load is requested while the first may
    // still be under way.
    run.steps.push_back({"two loads", [&paths, last](main_view_app& a) {
                           a.main_view().load_lut(paths[1 - last]);
                           a.main_view().load_lut(paths[last]);
                           return true;
                         }});
    // Read in the frame that applied it: an earlier LUT taken for this load's would show there.
    run.steps.push_back({"applied", [&shown, round](main_view_app& a) {
                           // Polls until the state is 4. The picture is then taken in that same
                           // step, with no extra frames in which a wrong LUT could be replaced
                           // unnoticed.
                           if (a.main_view().user_lut.lut_state.load() != 4) return false;
                           shown[round] = kd::test::processed_at(a.main_view(), kd::test::card_points());
                           return true;
                         }});
  }
  run.run();
  for (int round = 0; round < rounds; ++round)
    expect_near(shown[round], expected[round % 2], 1e-3, "round " + std::to_string(round));
}

}  // namespace
