// The main view's copy of the settings: load rules and the checks that keep bad values from their
// users, with the file left as it is until a save; the view's own controls save what they change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "KavoDisplayCommon/config/config_utils.h"
#include "KavoDisplayCommon/main_view/main_view.h"
#include "tests/support/log_capture.h"

namespace {

// NaN compares false with every number, so a range check written as "below the minimum" or "above
// the maximum" would let it through. The table therefore has NaN cases of its own.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// One row of the load table: a function that puts a value into the stored settings, and one that
// reads the view's copy back. The result is read as a double so that integers, floats and booleans
// fit the same table.
struct load_case {
  const char* name;
  std::function<void(kd::OfxConfig&)> stored;
  std::function<double(const kd::MainView&)> loaded;
  double expected;
};

void PrintTo(const load_case& c, std::ostream* out) { *out << c.name; }

class settings_mirror_load : public ::testing::TestWithParam<load_case> {};

TEST_P(settings_mirror_load, takes_the_stored_value_within_what_its_users_accept) {
  kd::OfxConfig config;
  // Only the row's field is changed; the rest of the settings keep their defaults.
  GetParam().stored(config);
  kd::MainView view;
  view.load_settings(config);
  // Exact equality works for the float rows because both sides are widened from the same float. An
  // expected value must thus be written as 0.01f, since the double 0.01 is a different number.
  EXPECT_EQ(GetParam().loaded(view), GetParam().expected);
}

// The stored field and the view's member are separate arguments because their names can differ:
// autoconnect2 is loaded into autoconnect.
#define KD_LOAD_CASE(name, field, stored_value, member, expected)                                      \
  load_case {                                                                                          \
    name, [](kd::OfxConfig& c) { c.field = stored_value; },                                            \
        [](const kd::MainView& v) { return static_cast<double>(v.settings.member); }, double(expected) \
  }

// Values out of range are treated in two ways. Some go to the nearest limit, as an audio offset of
// 5000 becomes 3000 and a minimum buffer of 10 becomes 40. Others are replaced by a fixed value,
// as a sample rate of 32000 becomes 0 and fps_override_val 11 becomes 3. The rows with accepted
// values check that these are left alone.
INSTANTIATE_TEST_SUITE_P(
    table, settings_mirror_load,
    ::testing::Values(KD_LOAD_CASE("preview_mode_7", preview_mode, 7, preview_mode, 2),
                      KD_LOAD_CASE("preview_input_minus_1", preview_input, -1, preview_input, 0),
                      KD_LOAD_CASE("preview_primaries_2", preview_primaries, 2, preview_primaries, 2),
                      KD_LOAD_CASE("preview_colorspace_5", preview_colorspace, 5, preview_colorspace, 2),
                      KD_LOAD_CASE("signal_fmt_minus_1", signal_fmt, -1, signal_fmt, 0),
                      KD_LOAD_CASE("audio_offset_5000", ndi_audio_offset_ms, 5000, ndi_audio_offset_ms, 3000),
                      KD_LOAD_CASE("audio_offset_minus_5000", ndi_audio_offset_ms, -5000, ndi_audio_offset_ms, -3000),
                      KD_LOAD_CASE("min_buffer_10", ndi_audio_min_buffer_ms, 10, ndi_audio_min_buffer_ms, 40),
                      KD_LOAD_CASE("min_buffer_500", ndi_audio_min_buffer_ms, 500, ndi_audio_min_buffer_ms, 200),
                      KD_LOAD_CASE("sample_rate_32000", ndi_audio_sample_rate, 32000, ndi_audio_sample_rate, 0),
                      KD_LOAD_CASE("sample_rate_44100", ndi_audio_sample_rate, 44100, ndi_audio_sample_rate, 44100),
                      KD_LOAD_CASE("channels_6", ndi_audio_channels, 6, ndi_audio_channels, 0),
                      KD_LOAD_CASE("channels_2", ndi_audio_channels, 2, ndi_audio_channels, 2),
                      KD_LOAD_CASE("sample_format_2", ndi_audio_sample_format, 2, ndi_audio_sample_format, 0),
                      KD_LOAD_CASE("view_mode_2", view_mode, 2, view_mode, 0),
                      KD_LOAD_CASE("view_mode_1", view_mode, 1, view_mode, 1),
                      KD_LOAD_CASE("autoconnect2", autoconnect2, false, autoconnect, 0),
                      KD_LOAD_CASE("gamma_0", gamma, 0.0f, gamma, 1),
                      KD_LOAD_CASE("gamma_negative", gamma, -2.0f, gamma, 1),
                      KD_LOAD_CASE("gamma_tiny", gamma, 0.005f, gamma, 0.01f),
                      KD_LOAD_CASE("gamma_nan", gamma, nan, gamma, 1),
                      KD_LOAD_CASE("gamma_2_2", gamma, 2.2f, gamma, 2.2f),
                      KD_LOAD_CASE("gain_nan", gain, nan, gain, 1),
                      KD_LOAD_CASE("gain_infinite", gain, inf, gain, 1),
                      KD_LOAD_CASE("blanking_nan", output_blanking, nan, output_blanking, 0),
                      KD_LOAD_CASE("blanking_2_39", output_blanking, 2.39f, output_blanking, 2.39f),
                      KD_LOAD_CASE("color_mode_9", color_mode, 9, color_mode, 0),
                      KD_LOAD_CASE("color_mode_minus_1", color_mode, -1, color_mode, 0),
                      KD_LOAD_CASE("color_mode_4", color_mode, 4, color_mode, 4),
                      KD_LOAD_CASE("fps_override_val_11", fps_override_val, 11, fps_override_val, 3),
                      KD_LOAD_CASE("fps_override_val_0", fps_override_val, 0, fps_override_val, 0),
                      KD_LOAD_CASE("ndi_scaling_minus_1", ndi_scaling, -1.0f, ndi_scaling, 1),
                      KD_LOAD_CASE("ndi_scaling_0", ndi_scaling, 0.0f, ndi_scaling, 1),
                      KD_LOAD_CASE("ndi_scaling_nan", ndi_scaling, nan, ndi_scaling, 1),
                      KD_LOAD_CASE("ndi_scaling_half", ndi_scaling, 0.5f, ndi_scaling, 0.5f)),
    [](const auto& row) { return std::string(row.param.name); });

#undef KD_LOAD_CASE

// The path the code under test uses itself. The file tests share this one file, so each sets up
// the state it needs at its start and removes the file at its end.
std::string config_path() { return kd::FileUtils::get_kavo_display_ofx_config_path(); }

// Returns the file's bytes as they are, or an empty text if it cannot be opened.
std::string file_text() {
  std::ifstream in(config_path(), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Replaces the whole file. The stream is a temporary that closes at the end of its statement, so
// the text can be read back as soon as this returns.
void write_file(const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(config_path()).parent_path());
  std::ofstream(config_path(), std::ios::binary) << text;
}

// A gamma that is no gamma would make every sample but white black: it takes the default with the line
// every value of the file gets that cannot be used.
TEST(settings_mirror_gamma, one_not_above_0_is_refused_with_the_per_key_line) {
  // The value 0.005 is too small but above 0: it is raised to 0.01 by the load, without the line
  // that a refused value gets.
  const struct {
    float stored;
    bool line;
  } cases[] = {{0.0f, true}, {-2.0f, true}, {nan, true}, {0.005f, false}, {2.2f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    kd::OfxConfig config;
    config.gamma = c.stored;
    // Capturing starts anew for each value, so the count is 1 or 0 for that load alone.
    kavo::test::log_capture log;
    kd::MainView view;
    view.load_settings(config);
    EXPECT_EQ(log.count("Utils::read_ofx_config invalid value for gamma: "), c.line ? 1u : 0u) << log.text();
    if (c.line) {
      EXPECT_TRUE(log.contains("Using default.")) << log.text();
    }
  }
}

// Matches whole lines only: "gain=2" is not found in "gain=2.5". The newline put in front lets the
// first line match, while the last line has to end in a newline of its own.
bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// What the load mended is the mirror's business, not the user's: the saves, the shutdown's included,
// keep what the file holds for it and write only the keys the user changed since the file had them.
TEST(settings_mirror_file, saves_write_what_the_user_changed_and_keep_the_mended_values) {
  // Three values that the load has to mend and one, the gain, that it accepts.
  write_file("gamma=0\ncolor_mode=9\npreview_mode=7\ngain=2\n");
  kd::MainView view;
  view.load_settings(kd::ConfigUtils::read_kavo_display_ofx_config());
  EXPECT_EQ(view.settings.gamma, 1.0f);
  EXPECT_EQ(view.settings.color_mode, 0);
  EXPECT_EQ(view.settings.preview_mode, 2);

  // Setting the member writes nothing by itself; the change reaches the file with the next save.
  view.settings.gain = 1.5f;
  view.toggle_fullscreen_preview();  // the view's control saves at once
  std::string text = file_text();
  // The mended keys keep their stored text, and view_mode is added although the file did not have
  // it.
  for (const char* line : {"gamma=0", "color_mode=9", "preview_mode=7", "gain=1.5", "view_mode=1"})
    EXPECT_TRUE(has_line(text, line)) << line << " in\n" << text;

  // Back to the value the file had at start is a change too; then the view closes.
  view.settings.gain = 2.0f;
  // Shutdown saves too. The gain has to be compared with the 1.5 written last and not with the 2
  // read at the start, or the file would keep 1.5.
  view.shutdown();
  text = file_text();
  for (const char* line : {"gamma=0", "color_mode=9", "preview_mode=7", "gain=2", "view_mode=1"})
    EXPECT_TRUE(has_line(text, line)) << line << " in\n" << text;
  std::filesystem::remove(config_path());
}

// A change whose save failed is not taken as written: the next save writes it. The user is told once
// per stretch of failed saves, with the file's path, not once per save of a dragged slider.
TEST(settings_mirror_file, a_change_whose_save_failed_is_written_by_the_next_save) {
  write_file("gamma=2\n");
  kd::MainView view;
  view.load_settings(kd::ConfigUtils::read_kavo_display_ofx_config());
  view.settings.gamma = 2.4f;
  std::filesystem::remove(config_path());
  // A directory at the file's own path makes the save fail. The entry inside it keeps it from
  // being removed the way an empty directory could be.
  std::filesystem::create_directories(config_path() + "/in the way");
  {
    kavo::test::log_capture log;
    view.save_runtime_config();
    view.save_runtime_config();
    // Both failed saves are logged, while the user's messages below hold only one.
    EXPECT_EQ(log.count("cannot save"), 2u) << log.text();
  }
  const auto told = view.messages.error_messages.gather();
  EXPECT_EQ(told.count, 1u);
  EXPECT_NE(told.text.find("The settings could not be saved."), kavo::fbstring::npos) << told.text;
  EXPECT_NE(told.text.find(config_path()), kavo::fbstring::npos) << told.text;
  std::filesystem::remove_all(config_path());
  // The setting has not been touched since the failed saves. The 2.4 can reach this file only if
  // those saves did not mark it as written.
  write_file("gamma=2\n");
  view.save_runtime_config();
  EXPECT_FLOAT_EQ(kd::ConfigUtils::read_kavo_display_ofx_config().gamma, 2.4f);
  // Once saving works again, a new failure is told again.
  std::filesystem::remove(config_path());
  std::filesystem::create_directories(config_path() + "/in the way");
  view.settings.gamma = 2.2f;
  view.save_runtime_config();
  // The count covers both stretches: one message from the first and one from this failure, which
  // is told because a save succeeded in between.
  EXPECT_EQ(view.messages.error_messages.gather().count, 2u);
  std::filesystem::remove_all(config_path());
  write_file("gamma=2\n");
  // The 2.2 from the failed save is still outstanding, and the save at shutdown has to write it.
  view.shutdown();
  EXPECT_FLOAT_EQ(kd::ConfigUtils::read_kavo_display_ofx_config().gamma, 2.2f);
  std::filesystem::remove(config_path());
}

TEST(settings_mirror_file, the_views_controls_change_their_value_and_save_only_on_a_change) {
  // With no file and no load, the view starts from its default settings.
  std::filesystem::remove(config_path());
  kd::MainView view;
  kavo::test::log_capture log;
  // Counts saves by the line each one logs, so a save that changes nothing in the file would show
  // too.
  const auto saves = [&] { return log.count("Utils::save_ofx_config_in file("); };
  // Choosing the active mode again returns to 0, and choosing another replaces it. The mode goes
  // 0, 1, 0, 1, 2, which makes four changes and four saves.
  view.toggle_mode(1);
  view.toggle_mode(1);
  EXPECT_EQ(view.settings.color_mode, 0);
  view.toggle_mode(1);
  view.toggle_mode(2);
  EXPECT_EQ(view.settings.color_mode, 2);
  EXPECT_EQ(saves(), 4u);
  // The view is already in this mode, so the number of saves must stay at 4.
  view.set_view_mode(kd::view_mode::main_layout);
  EXPECT_EQ(saves(), 4u);
  view.toggle_fullscreen_preview();
  EXPECT_EQ(view.settings.view_mode, 1);
  // Read back from disk, which shows that the saves wrote the values and did not merely log.
  const kd::OfxConfig saved = kd::ConfigUtils::read_kavo_display_ofx_config();
  EXPECT_EQ(saved.view_mode, 1);
  EXPECT_EQ(saved.color_mode, 2);
  view.toggle_buttons();
  EXPECT_FALSE(view.ui.menu_visible);
  view.toggle_buttons();
  EXPECT_TRUE(view.ui.menu_visible);
  std::filesystem::remove(config_path());
}

}  // namespace
