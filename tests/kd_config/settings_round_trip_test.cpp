// A saved record reads back as it was, in a fixed text: the 47 keys in save order, numbers in the
// classic form whatever the global locale, and what this version does not know kept after them.
#include <gtest/gtest.h>

#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "KavoDisplayCommon/config/config_keys.h"
#include "KavoDisplayCommon/config/config_utils.h"
#include "tests/kd_config/config_home.h"
#include "tests/support/log_capture.h"

namespace {

using kd::OfxConfig;

// The order the plug-in and earlier releases write; a reordering would make every save a diff.
const std::vector<std::string> save_order = {
    "mode", "debug_log", "background_color", "gain", "gamma", "color_mode", "show_options", "view_mode",
    "shared_mem", "use_icc", "preview_mode", "preview_input", "preview_primaries", "preview_colorspace",
    "convert_to_4bpp", "show_tester", "dark_theme", "delay", "output_blanking", "core_profile",
    "do_not_fps_sync", "language", "ndi_p216", "autoconnect2", "apply_ndi_settings", "signal_fmt",
    "confrm_exit", "window_w", "window_h", "window_x", "window_y", "screen_id", "fullscreen", "window_state",
    "connect_id", "fps_override", "fps_override_val", "ndi_scaling", "ndi_audio_enabled",
    "ndi_audio_use_system_wide", "ndi_audio_app_bundle_id", "ndi_audio_offset_ms", "ndi_audio_min_buffer_ms",
    "ndi_audio_sample_rate", "ndi_audio_channels", "ndi_audio_sample_format", "beta_updates"};

OfxConfig every_field_changed() {
  OfxConfig c;
  c.mode = 1;
  c.debug_log = true;
  c.background_color = 0;
  c.gain = 1.25f;
  c.gamma = 2.4f;
  c.color_mode = 4;
  c.show_options = true;
  c.view_mode = 1;
  c.dark_theme = true;
  c.shared_mem = true;
  c.use_icc = false;
  c.preview_colorspace = 1;
  c.preview_mode = 2;
  c.preview_input = 2;
  c.preview_primaries = 1;
  c.convert_to_4bpp = true;
  c.show_tester = true;
  c.core_profile = false;
  c.do_not_fps_sync = true;
  c.ndi_p216 = true;
  c.signal_fmt = 0;
  c.autoconnect2 = true;
  c.confrm_exit = false;
  c.apply_ndi_settings = true;
  c.delay = -40;
  c.output_blanking = 2.39f;
  c.language = "zh_hk.UTF-8";
  c.window_w = 1920;
  c.window_h = 1080;
  c.window_x = -1920;
  c.window_y = 35;
  c.fullscreen = true;
  c.screen_id = 1;
  c.window_state = "20;70;1280;800;0";
  c.connect_id = "grading suite 2";
  c.fps_override = true;
  c.fps_override_val = 7;
  c.ndi_scaling = 0.5f;
  c.ndi_audio_enabled = true;
  c.ndi_audio_use_system_wide = true;
  c.ndi_audio_app_bundle_id = "org.example.player";
  c.ndi_audio_offset_ms = -120;
  c.ndi_audio_min_buffer_ms = 40;
  c.ndi_audio_sample_rate = 48000;
  c.ndi_audio_channels = 2;
  c.ndi_audio_sample_format = 1;
  c.beta_updates = true;
  return c;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> key_names(const std::vector<std::string>& lines) {
  std::vector<std::string> names;
  for (const auto& line : lines) names.push_back(line.substr(0, line.find('=')));
  return names;
}

class settings_round_trip : public kd::test::config_home {};

TEST_F(settings_round_trip, the_changed_record_differs_from_the_defaults_in_every_key) {
  const OfxConfig defaults;
  const OfxConfig changed = every_field_changed();
  for (const auto& key : kd::config::config_keys()) {
    const bool differs = std::visit([&](auto member) { return changed.*member != defaults.*member; }, key.field);
    EXPECT_TRUE(differs) << key.name;
  }
}

TEST_F(settings_round_trip, records_survive_save_and_read) {
  for (const OfxConfig& record : {OfxConfig{}, every_field_changed()}) {
    kavo::test::log_capture log;
    kd::ConfigUtils::save_kavo_display_ofx_config(record);
    EXPECT_EQ(kd::ConfigUtils::read_kavo_display_ofx_config(), record);
    EXPECT_EQ(log.count("Utils::read_ofx_config"), 0u) << log.text();
    EXPECT_TRUE(log.contains("Utils::save_ofx_config_in file(" + config_path() + ")")) << log.text();
  }
}

TEST_F(settings_round_trip, two_saves_are_byte_identical_with_the_keys_in_save_order) {
  kd::ConfigUtils::save_kavo_display_ofx_config(every_field_changed());
  const std::string first = read_bytes(config_path());
  kd::ConfigUtils::save_kavo_display_ofx_config(kd::ConfigUtils::read_kavo_display_ofx_config());
  EXPECT_EQ(read_bytes(config_path()), first);
  EXPECT_EQ(key_names(lines_of(first)), save_order);
  EXPECT_NE(first.find("mode=CPU\n"), std::string::npos);
  EXPECT_NE(first.find("background_color=Gray\n"), std::string::npos);
  EXPECT_NE(first.find("use_icc=false\n"), std::string::npos);
  EXPECT_NE(first.find("connect_id=grading suite 2\n"), std::string::npos);
}

TEST_F(settings_round_trip, unknown_keys_and_sections_survive_after_the_known_keys) {
  write_config("future_key=42\nmode=cpu\nautoconnect=1\nhand_added=yes please\n[extra]\nx=1\ny=two\n");
  kd::ConfigUtils::save_kavo_display_ofx_config(kd::ConfigUtils::read_kavo_display_ofx_config());
  const auto lines = lines_of(read_bytes(config_path()));
  ASSERT_EQ(lines.size(), save_order.size() + 5);
  const std::vector<std::string> tail(lines.begin() + static_cast<long>(save_order.size()), lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"future_key=42", "hand_added=yes please", "[extra]", "x=1", "y=two"}));
  // The legacy key is read, then written only under its new name.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "autoconnect2=true"), lines.end());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("autoconnect="); }), 0);
}

// A name the record owns or holds twice would make the INI writer refuse the whole file.
TEST_F(settings_round_trip, unknown_entries_that_clash_are_left_out) {
  OfxConfig record;
  record.unknown.keys = {{"gain", "9"}, {"autoconnect", "1"}, {"twice", "1"}, {"twice", "2"}, {"extra", "k"}};
  record.unknown.sections = {{"extra", {{"x", "1"}}}, {"mode", {{"y", "1"}}}, {"empty", {}}};
  kavo::test::log_capture log;
  kd::ConfigUtils::save_kavo_display_ofx_config(record);
  const auto lines = lines_of(read_bytes(config_path()));
  const std::vector<std::string> tail(lines.begin() + static_cast<long>(save_order.size()), lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"twice=1", "extra=k"}));
  EXPECT_EQ(log.count("Utils::save_ofx_config_in exception"), 0u) << log.text();
}

struct comma_decimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

class global_locale_scope {
 public:
  explicit global_locale_scope(const std::locale& locale) : saved_(std::locale::global(locale)) {}
  ~global_locale_scope() { std::locale::global(saved_); }

 private:
  std::locale saved_;
};

TEST_F(settings_round_trip, numbers_are_classic_under_a_comma_decimal_global_locale) {
  OfxConfig record;
  record.gain = 1.5f;
  record.ndi_audio_sample_rate = 48000;
  {
    const global_locale_scope comma(std::locale(std::locale::classic(), new comma_decimal));
    std::ostringstream probe;
    probe << 1.5;
    ASSERT_EQ(probe.str(), "1,5") << "the test's locale is not in force";
    kd::ConfigUtils::save_kavo_display_ofx_config(record);
    EXPECT_EQ(kd::ConfigUtils::read_kavo_display_ofx_config(), record);
  }
  const std::string text = read_bytes(config_path());
  EXPECT_NE(text.find("gain=1.5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ndi_audio_sample_rate=48000\n"), std::string::npos) << text;
}

}  // namespace
