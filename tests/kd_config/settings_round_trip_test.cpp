// A saved record reads back as it was, in a fixed text: the 47 keys in save order, numbers in the
// classic form whatever the global locale, and what this version does not know kept after them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

// A hand-edited file read and saved again: what the record has no field for comes back after the 47
// keys, and the saved file reads as the first read did.
struct hand_edit_case {
  const char* name;
  std::string text;
  std::vector<std::string> tail;  // the lines after the 47 keys
};

TEST_F(settings_round_trip, what_a_hand_edit_adds_survives_read_and_save_after_the_known_keys) {
  const hand_edit_case cases[] = {
      {"unknown keys and a section", "future_key=42\nmode=cpu\nautoconnect=1\nhand_added=yes please\n[extra]\nx=1\ny=two\n",
       {"future_key=42", "hand_added=yes please", "[extra]", "x=1", "y=two"}},
      // A section is not the key of its name: its entries stay, and the key keeps its own value.
      {"a section named like a key", "[gain]\nx=1\n", {"[gain]", "x=1"}},
      {"a section named like the legacy key", "[autoconnect]\nx=1\n", {"[autoconnect]", "x=1"}},
      {"a key and a section of one name", "gain=1.5\nfuture=1\n[gain]\nx=1\n[future]\ny=2\n",
       {"future=1", "[gain]", "x=1", "[future]", "y=2"}},
      {"a section named \"\"", "[]\nx=1\n", {"[]", "x=1"}},
  };
  for (const hand_edit_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_config(c.text);
    kavo::test::log_capture log;
    const OfxConfig first = kd::ConfigUtils::read_kavo_display_ofx_config();
    kd::ConfigUtils::save_kavo_display_ofx_config(first);
    const auto lines = lines_of(read_bytes(config_path()));
    ASSERT_GE(lines.size(), save_order.size());
    EXPECT_EQ(key_names({lines.begin(), lines.begin() + static_cast<long>(save_order.size())}), save_order);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(save_order.size()), lines.end()), c.tail);
    EXPECT_EQ(kd::ConfigUtils::read_kavo_display_ofx_config(), first);
    EXPECT_EQ(log.count("Utils::read_ofx_config"), 0u) << log.text();
    EXPECT_EQ(log.count("Utils::save_ofx_config_in left out"), 0u) << log.text();
  }
  // The legacy key is read, then written only under its new name.
  write_config("autoconnect=1\n");
  kd::ConfigUtils::save_kavo_display_ofx_config(kd::ConfigUtils::read_kavo_display_ofx_config());
  const auto lines = lines_of(read_bytes(config_path()));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "autoconnect2=true"), lines.end());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("autoconnect="); }), 0);
}

// A name the record owns or holds twice would make the INI writer refuse the whole file; sections are a
// name space of their own.
TEST_F(settings_round_trip, unknown_entries_that_clash_are_left_out) {
  OfxConfig record;
  record.unknown.keys = {{"gain", "9"}, {"autoconnect", "1"}, {"twice", "1"}, {"twice", "2"}, {"extra", "k"}};
  record.unknown.sections = {{"extra", {{"x", "1"}, {"x", "2"}}}, {"mode", {{"y", "1"}}}, {"extra", {{"z", "1"}}},
                             {"empty", {}}};
  kavo::test::log_capture log;
  kd::ConfigUtils::save_kavo_display_ofx_config(record);
  const auto lines = lines_of(read_bytes(config_path()));
  const std::vector<std::string> tail(lines.begin() + static_cast<long>(save_order.size()), lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"twice=1", "extra=k", "[extra]", "x=1", "[mode]", "y=1"}));
  EXPECT_EQ(log.count("Utils::save_ofx_config_in exception"), 0u) << log.text();
}

// A value or kept name that would not read back as itself is left out with a warning; the rest of the
// file is saved and reads back. Without that, a line break in one string made the whole file unreadable.
struct refused_case {
  const char* name;
  std::function<void(OfxConfig&)> change;   // applied to a record with every field changed
  std::function<void(OfxConfig&)> as_read;  // what reads back of it: the change undone or the part gone
  const char* line;
};

TEST_F(settings_round_trip, what_would_not_read_back_is_left_out_and_the_rest_is_saved) {
  using namespace std::string_literals;
  const OfxConfig defaults;
  const refused_case cases[] = {
      {"line break in a string", [](OfxConfig& c) { c.connect_id = "studio\nmode=CPU"; },
       [&](OfxConfig& c) { c.connect_id = defaults.connect_id; }, "left out connect_id: its value holds a line break"},
      // The reader trims what stands around a value: a blank there would be lost, not read back.
      {"blank before a string", [](OfxConfig& c) { c.connect_id = " studio"; },
       [&](OfxConfig& c) { c.connect_id = defaults.connect_id; }, "left out connect_id: its value begins or ends with a blank"},
      {"carriage return ending a string", [](OfxConfig& c) { c.window_state = "1;2;3\r"; },
       [&](OfxConfig& c) { c.window_state = defaults.window_state; }, "left out window_state: its value begins or ends"},
      {"tab ending a kept value", [](OfxConfig& c) { c.unknown.keys = {{"note", "a\t"}, {"kept", "1"}}; },
       [](OfxConfig& c) { c.unknown.keys = {{"kept", "1"}}; }, "left out the kept key 'note': its value begins or ends"},
      {"NUL in a string", [](OfxConfig& c) { c.language = "pl\0x"s; },
       [&](OfxConfig& c) { c.language = defaults.language; }, "left out language"},
      {"line break in a kept value", [](OfxConfig& c) { c.unknown.keys = {{"note", "a\nb"}, {"kept", "1"}}; },
       [](OfxConfig& c) { c.unknown.keys = {{"kept", "1"}}; }, "left out the kept key 'note'"},
      {"kept key beginning with [", [](OfxConfig& c) { c.unknown.keys = {{"[x", "1"}, {"kept", "1"}}; },
       [](OfxConfig& c) { c.unknown.keys = {{"kept", "1"}}; }, "begins with '[', ';' or '#'"},
      {"kept key beginning with ;", [](OfxConfig& c) { c.unknown.keys = {{";x", "1"}}; },
       [](OfxConfig& c) { c.unknown.keys = {}; }, "begins with '[', ';' or '#'"},
      {"kept key beginning with #", [](OfxConfig& c) { c.unknown.keys = {{"#x", "1"}}; },
       [](OfxConfig& c) { c.unknown.keys = {}; }, "begins with '[', ';' or '#'"},
      // Read back trimmed, it would be the known key gain a second time.
      {"kept key with blanks", [](OfxConfig& c) { c.unknown.keys = {{" gain", "9"}}; },
       [](OfxConfig& c) { c.unknown.keys = {}; }, "begins or ends with a blank"},
      {"kept key holding =", [](OfxConfig& c) { c.unknown.keys = {{"a=b", "1"}, {"a", "2"}}; },
       [](OfxConfig& c) { c.unknown.keys = {{"a", "2"}}; }, "its name holds '='"},
      {"kept section name with a line break",
       [](OfxConfig& c) { c.unknown.sections = {{"a\nb=1", {{"x", "1"}}}, {"kept", {{"y", "1"}}}}; },
       [](OfxConfig& c) { c.unknown.sections = {{"kept", {{"y", "1"}}}}; }, "left out the kept section [a\\nb=1]"},
      {"kept section name holding ]", [](OfxConfig& c) { c.unknown.sections = {{"a]b", {{"x", "1"}}}}; },
       [](OfxConfig& c) { c.unknown.sections = {}; }, "its name holds ']'"},
      {"line break in a section's entry",
       [](OfxConfig& c) { c.unknown.sections = {{"s", {{"x", "1\n[y]"}, {"z", "2"}}}}; },
       [](OfxConfig& c) { c.unknown.sections = {{"s", {{"z", "2"}}}}; }, "left out the key 'x' of the kept section [s]"},
  };
  for (const refused_case& c : cases) {
    SCOPED_TRACE(c.name);
    OfxConfig record = every_field_changed();
    c.change(record);
    OfxConfig expected = record;
    c.as_read(expected);
    kavo::test::log_capture log;
    kd::ConfigUtils::save_kavo_display_ofx_config(record);
    EXPECT_EQ(kd::ConfigUtils::read_kavo_display_ofx_config(), expected);
    EXPECT_EQ(log.count("Utils::read_ofx_config"), 0u) << log.text();
    EXPECT_EQ(log.count("Utils::save_ofx_config_in left out"), 1u) << log.text();
    EXPECT_TRUE(log.contains(c.line)) << log.text();
  }
}

// A carriage return inside a value is part of the value's line, as the reader reads it: it is written
// and reads back as it was saved, not left out.
TEST_F(settings_round_trip, a_carriage_return_inside_a_value_is_saved_and_reads_back) {
  OfxConfig record = every_field_changed();
  record.window_state = "1;2\r3";
  record.connect_id = "a\rb\r\rc";
  record.unknown.keys = {{"note", "x\ry"}};
  record.unknown.sections = {{"s", {{"k", "1\r[t]"}}}};
  kavo::test::log_capture log;
  kd::ConfigUtils::save_kavo_display_ofx_config(record);
  EXPECT_EQ(kd::ConfigUtils::read_kavo_display_ofx_config(), record);
  EXPECT_EQ(log.count("left out"), 0u) << log.text();
  EXPECT_EQ(log.count("Utils::read_ofx_config"), 0u) << log.text();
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
