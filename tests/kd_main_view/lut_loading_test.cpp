// The user's LUT loaded on its own thread and handed over through its state, and the display's ICC
// LUT baked from a profile, without a GPU: what the main thread would take, and when.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <stdexcept>
#include <string>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "tests/color/transicc_oracle.h"
#include "tests/kd_main_view/test_luts.h"
#include "tests/support/log_capture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/temp_dir.h"

namespace {

using kd::test::test_lut;

constexpr const char* adobe_rgb_path = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
constexpr const char* srgb_path = "/usr/share/color/icc/colord/sRGB.icc";

// A file that can't be opened gives an empty vector, because the iterator over a failed stream
// already equals the end iterator `{}`. The tests that call this check first that the profile
// exists.
kavo::fbvector<uint8_t> file_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return kavo::fbvector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The states these tests see in `lut_state`: 1 while a load is under way, 2 after a failed one, 3
// when a whole LUT waits to be taken. Nothing here takes the LUT as the main thread would, so a 3
// stays until the next load.
class lut_loading : public ::testing::Test {
 protected:
  std::string write(const test_lut& lut, const std::string& file_name) {
    const std::string path = folder.file(file_name);
    kd::test::write_cube(lut, path);
    return path;
  }
  // Returns once the load's task has ended, whichever way it went. The caller reads `lut_state`
  // itself, since the failure cases come through here too.
  void load_and_wait(const std::string& path) {
    view.load_lut(path);
    view.user_lut.lut_task.wait();
  }
  // The view holds exactly this lattice.
  void expect_holds(const test_lut& lut) {
    EXPECT_EQ(view.user_lut.lut.get_lut_size(), lut.size);
    const std::vector<float> expected = kd::test::lattice_of(lut);
    // Checked before the loop so that it can't index past a shorter lattice. A failed ASSERT
    // leaves only this helper, and the calling test goes on.
    ASSERT_EQ(view.user_lut.lut.get_lut_data().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      // Exact equality: the values must come through the file unchanged. Stopping at the first
      // difference keeps a wrong 33-point lattice from reporting up to 33 * 33 * 33 * 3 = 107811
      // failures.
      ASSERT_EQ(view.user_lut.lut.get_lut_data()[i], expected[i]) << lut.name << ", value " << i;
    }
  }

  kavo::test::temp_dir folder;
  kd::MainView view;
};

TEST_F(lut_loading, a_cube_file_shows_its_name_at_once_and_waits_whole_for_the_main_thread) {
  const std::string path = write(kd::test::swap_curve_lut(), "film.cube");
  kavo::test::log_capture log;
  // -1 is none of the load's states, so an observer that never ran can't pass for one that saw 1.
  // Atomic because the task's thread writes it.
  std::atomic<int32_t> state_in_task{-1};
  view.user_lut.lut_task_observer = [&](const kavo::fbstring&) { state_in_task = view.user_lut.lut_state.load(); };
  view.load_lut(path);
  // Read before the wait: the name has to be there without the file having been loaded.
  EXPECT_EQ(view.user_lut.lut_name, "film");
  view.user_lut.lut_task.wait();
  EXPECT_EQ(state_in_task.load(), 1);
  EXPECT_EQ(view.user_lut.lut_state.load(), 3);
  expect_holds(kd::test::swap_curve_lut());
  EXPECT_TRUE(log.contains("Loaded LUT [33]: " + path)) << log.text();
}

// The main thread takes the LUT when it sees state 3. Once a new load has begun it must not see the
// previous task's 3 while the next task fills its LUT.
TEST_F(lut_loading, a_new_load_is_loading_from_the_moment_it_returns_and_the_lut_stays_whole_meanwhile) {
  const std::string first = write(kd::test::swap_curve_lut(), "first.cube");
  const std::string second = write(kd::test::second_lut(), "second.cube");
  // Leaves a 3 behind on purpose: it is the stale state that the second load must replace before
  // `load_lut` returns.
  load_and_wait(first);
  ASSERT_EQ(view.user_lut.lut_state.load(), 3);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Set only after the first load, which would otherwise wait forever for a release that comes
  // further down. A shared_future can be copied into the lambda; a plain future could not.
  view.user_lut.lut_task_observer = [released](const kavo::fbstring&) { released.wait(); };
  view.load_lut(second);
  EXPECT_EQ(view.user_lut.lut_state.load(), 1);
  // The second task is still held in its observer, so the first lattice must be readable here,
  // untouched.
  expect_holds(kd::test::swap_curve_lut());
  // Has to come before the wait, which would otherwise never end.
  release.set_value();
  view.user_lut.lut_task.wait();
  EXPECT_EQ(view.user_lut.lut_state.load(), 3);
  expect_holds(kd::test::second_lut());
}

TEST_F(lut_loading, two_loads_in_quick_succession_leave_the_second_whole) {
  const std::string paths[2] = {write(kd::test::swap_curve_lut(), "swap_curve.cube"),
                                write(kd::test::second_lut(), "second.cube")};
  const test_lut* luts[2] = {&kd::test::swap_curve_lut(), &kd::test::second_lut()};
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Round 0 loads second.cube and then swap_curve.cube, round 1 the other way round. The
    // expected LUT thus changes every round, and one left over from the round before can't pass.
    const int second = round % 2;
    view.load_lut(paths[1 - second]);
    view.load_lut(paths[second]);
    // The shown name is the file name without its suffix, so the files above are named after their
    // LUTs.
    EXPECT_EQ(view.user_lut.lut_name, luts[second]->name);
    view.user_lut.lut_task.wait();
    EXPECT_EQ(view.user_lut.lut_state.load(), 3);
    expect_holds(*luts[second]);
  }
}

// What the failing file holds: a good .cube, the text given, or no file at all.
enum class file_content { good_cube, text, none };

struct failed_load {
  const char* name;
  const char* file_name;
  file_content content;
  // Written to the file only when `content` is `text`.
  const char* text;
  bool task_throws;
  bool path_in_log;  // the log line names the file
  // With `path_in_log` the path is appended directly to this, hence the trailing space in "Could
  // not load the LUT: ".
  const char* log_line;
};

// GoogleTest finds this by its name and prints the case's name in place of the struct's raw bytes.
void PrintTo(const failed_load& c, std::ostream* out) { *out << c.name; }

class lut_load_failure : public lut_loading, public ::testing::WithParamInterface<failed_load> {};

TEST_P(lut_load_failure, ends_in_state_2_keeps_the_lut_and_the_next_load_works) {
  const failed_load& c = GetParam();
  // A good LUT goes in first, so that there is something for the failed load to leave alone.
  load_and_wait(write(kd::test::swap_curve_lut(), "before.cube"));
  ASSERT_EQ(view.user_lut.lut_state.load(), 3);

  const std::string path = folder.file(c.file_name);
  if (c.content == file_content::text) kd::test::write_file(path, c.text);
  // Valid contents under a refused suffix show that the name alone decides. They differ from
  // before.cube, so a LUT loaded by mistake would show up in `expect_holds`.
  if (c.content == file_content::good_cube) kd::test::write_cube(kd::test::second_lut(), path);
  if (c.task_throws)
    view.user_lut.lut_task_observer = [](const kavo::fbstring&) { throw std::runtime_error("no memory left"); };
  kavo::test::log_capture log;
  load_and_wait(path);
  EXPECT_EQ(view.user_lut.lut_state.load(), 2);
  EXPECT_TRUE(log.contains(c.path_in_log ? c.log_line + path : std::string(c.log_line))) << log.text();
  expect_holds(kd::test::swap_curve_lut());

  // Without this the task_throws case would throw again in the load that has to succeed.
  view.user_lut.lut_task_observer = nullptr;
  load_and_wait(write(kd::test::second_lut(), "after.cube"));
  EXPECT_EQ(view.user_lut.lut_state.load(), 3);
  expect_holds(kd::test::second_lut());
}

INSTANTIATE_TEST_SUITE_P(
    cases, lut_load_failure,
    ::testing::Values(
        failed_load{"broken_cube", "broken.cube", file_content::text, "LUT_3D_SIZE 33\n0 0 0\n0.5 0.5\n", false, true,
                    "Could not load the LUT: "},
        failed_load{"suffix_in_capitals", "FILM.CUBE", file_content::good_cube, "", false, false, "Unknown file type!"},
        failed_load{"other_suffix", "film.3dl", file_content::good_cube, "", false, false, "Unknown file type!"},
        failed_load{"unreadable_icc", "display.icc", file_content::text, "not a profile", false, true,
                    "Could not load the LUT: "},
        failed_load{"missing_file", "missing.cube", file_content::none, "", false, true, "Could not load the LUT: "},
        failed_load{"task_throws", "good.cube", file_content::good_cube, "", true, true, "Could not load the LUT: "}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A file's name is the user's (or a dropped folder's) text: a line break in it is an escape on the
// load's log line, not a line of its own.
TEST_F(lut_loading, a_file_name_with_a_line_break_stays_on_its_log_line) {
  // What follows the line break imitates the log line of a successful load.
  const std::string name = "broken\n[2026-12-17 10:00:00.000] [info] Loaded LUT [33]: x.cube";
  const std::string path = folder.file(name);
  // Size 33 calls for 35937 rows and only one is there, so the load fails and logs the path.
  kd::test::write_file(path, "LUT_3D_SIZE 33\n0 0 0\n");
  kavo::test::log_capture log;
  load_and_wait(path);
  EXPECT_EQ(view.user_lut.lut_state.load(), 2);
  EXPECT_TRUE(log.contains("Could not load the LUT: " + folder.file("broken") +
                           "\\n[2026-12-17 10:00:00.000] [info] Loaded LUT [33]: x.cube"))
      << log.text();
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

TEST_F(lut_loading, an_icc_file_gives_a_64_point_lut_from_srgb) {
  KAVO_REQUIRE_PREREQUISITE(std::filesystem::exists(adobe_rgb_path), "colord-data's profiles",
                            "scripts/setup.sh installs colord-data");
  load_and_wait(adobe_rgb_path);
  EXPECT_EQ(view.user_lut.lut_name, "AdobeRGB1998");
  EXPECT_EQ(view.user_lut.lut_state.load(), 3);
  EXPECT_EQ(view.user_lut.lut.get_lut_size(), 64u);
  // Lattice points against transicc: black, white, the primaries, greys and mixed colours.
  const int points[][3] = {{0, 0, 0},  {63, 63, 63}, {63, 0, 0},   {0, 63, 0},
                           {0, 0, 63}, {21, 21, 21}, {40, 10, 55}, {5, 50, 30}};
  std::vector<kavo::test::rgb> inputs;
  // Lattice index 63 is full scale: 21 becomes 21 / 63 = 1/3.
  for (const auto& p : points) inputs.push_back({p[0] / 63.0f, p[1] / 63.0f, p[2] / 63.0f});
  const std::vector<kavo::test::rgb> expected = kavo::test::transicc_from_srgb(adobe_rgb_path, inputs);
  ASSERT_EQ(expected.size(), inputs.size()) << "transicc (liblcms2-utils) failed";
  const auto& v = view.user_lut.lut.get_lut_data();
  for (size_t i = 0; i < inputs.size(); ++i) {
    // Red runs fastest and blue slowest, with three floats a point. For {40, 10, 55} that is ((55
    // * 64 + 10) * 64 + 40) * 3 = 677880.
    const size_t at = ((size_t(points[i][2]) * 64 + size_t(points[i][1])) * 64 + size_t(points[i][0])) * 3;
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(v[at + k], expected[i][k], 1e-3) << "lattice point " << i << ", channel " << k;
  }
}

TEST(icc_display_lut, an_srgb_display_profile_gives_an_identity_lattice_of_64_points) {
  KAVO_REQUIRE_PREREQUISITE(std::filesystem::exists(srgb_path), "colord-data's profiles",
                            "scripts/setup.sh installs colord-data");
  kd::MainView view;
  // Baking takes two calls: the one with the profile's bytes marks the LUT as pending, and the one
  // without arguments bakes it and clears the mark.
  view.update_icc(file_bytes(srgb_path));
  ASSERT_TRUE(view.icc.icc_lut_pending);
  view.update_icc();
  EXPECT_FALSE(view.icc.icc_lut_pending);
  // 64 * 64 * 64 texels of four floats, unlike the user LUT's three. The loops below index on the
  // strength of this size.
  ASSERT_EQ(view.icc.icc_lut_data.size(), 1048576u);
  // Only the worst difference is kept and judged once at the end, instead of a check for each of
  // 786432 values.
  double largest = 0;
  size_t i = 0;
  for (int b = 0; b < 64; ++b)
    for (int g = 0; g < 64; ++g)
      for (int r = 0; r < 64; ++r, i += 4) {
        const double expected[3] = {r / 63.0, g / 63.0, b / 63.0};
        // Clamped as the display shows it: colord's sRGB puts the pure green a little below 0 in red.
        for (int k = 0; k < 3; ++k)
          largest =
              std::max(largest, std::abs(std::clamp(double(view.icc.icc_lut_data[i + k]), 0.0, 1.0) - expected[k]));
        ASSERT_EQ(view.icc.icc_lut_data[i + 3], 1.0f) << "texel " << i / 4;
      }
  // colord's sRGB and Little CMS's own differ by up to 1.4 codes near full green (transicc shows the same).
  EXPECT_LT(largest, 1.5 / 255) << "the largest difference from the identity";
}

TEST(icc_display_lut, bytes_without_a_profile_leave_no_transform_and_nothing_pending) {
  KAVO_REQUIRE_PREREQUISITE(std::filesystem::exists(adobe_rgb_path), "colord-data's profiles",
                            "scripts/setup.sh installs colord-data");
  kd::MainView view;
  // A valid profile first, so that the later calls have a transform and a pending bake to keep or
  // to drop.
  view.update_icc(file_bytes(adobe_rgb_path));
  ASSERT_TRUE(view.icc.icc_transform.valid());
  ASSERT_TRUE(view.icc.icc_lut_pending);

  // A screen without a profile changes nothing.
  view.update_icc(kavo::fbvector<uint8_t>{});
  EXPECT_TRUE(view.icc.icc_transform.valid());
  EXPECT_TRUE(view.icc.icc_lut_pending);

  // Unlike the empty vector, bytes that are there but hold no profile replace the old one: its
  // transform goes, and the pending bake with it.
  const std::string junk = "acsp but not a profile at all";
  view.update_icc(kavo::fbvector<uint8_t>(junk.begin(), junk.end()));
  EXPECT_FALSE(view.icc.icc_transform.valid());
  EXPECT_FALSE(view.icc.icc_lut_pending);
}

}  // namespace
