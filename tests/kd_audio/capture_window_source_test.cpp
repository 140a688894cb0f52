// The capture window's choice of source: the settings handed to the capture, the two keys saved into
// config.ini (in a temporary data folder), the source list's preview, the status lines' sources, and
// the "Bundle ID" field's copy of a long id.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "KavoDisplayCommon/audio/capture_source_choice.h"
#include "KavoDisplayCommon/audio/capture_status_text.h"
#include "KavoDisplayCommon/config/config_utils.h"
#include "tests/support/temp_dir.h"

namespace {

// The starting point of the choices: capture on, one application picked, and a device id that no
// choice of source may touch. The non-default values make a loss visible: a choice that built its
// settings afresh would drop enabled or device_id.
kd::SystemAudioCaptureConfig capturing_player() {
  kd::SystemAudioCaptureConfig config;
  config.enabled = true;
  config.mode = 1;
  config.app_bundle_id = "org.example.player";
  config.device_id = "kavo_test";
  return config;
}

// One choice and both halves of its result: mode and app_bundle_id are expected in the settings
// handed to the capture, use_system_wide and saved_bundle_id in the values meant for config.ini.
struct choice_case {
  const char* what;
  kd::capture_source_change change;
  int32_t mode;
  const char* app_bundle_id;
  bool use_system_wide;
  const char* saved_bundle_id;
};

// System Wide moves mode from 1 to 0 but keeps org.example.player in both halves. An empty id is
// replaced by default_capture_app_id in both, so it reaches neither the capture nor the file.
TEST(capture_window_source, each_choice_sets_the_mode_and_keeps_the_rest_of_the_settings) {
  const kd::SystemAudioCaptureConfig current = capturing_player();
  const choice_case cases[] = {
      {"System Wide", kd::system_wide_source(current), 0, "org.example.player", true, "org.example.player"},
      {"the default application", kd::application_source(current, kd::default_capture_app_id), 1,
       kd::default_capture_app_id, false, kd::default_capture_app_id},
      {"an id entered", kd::application_source(current, "org.example.other"), 1, "org.example.other", false,
       "org.example.other"},
      {"an empty id", kd::application_source(current, ""), 1, kd::default_capture_app_id, false,
       kd::default_capture_app_id},
  };
  for (const choice_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.change.config.mode, c.mode);
    EXPECT_EQ(c.change.config.app_bundle_id, c.app_bundle_id);
    EXPECT_EQ(c.change.use_system_wide, c.use_system_wide);
    EXPECT_EQ(c.change.app_bundle_id, c.saved_bundle_id);
    EXPECT_TRUE(c.change.config.enabled) << "a change of source neither starts nor stops capture";
    EXPECT_EQ(c.change.config.device_id, current.device_id);
  }
}

// config.ini under a fresh XDG_DATA_HOME for the test's duration.
class capture_window_settings : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied before setenv, which may invalidate the pointer getenv returned. saved_ stays without
    // a value when the variable was unset, which is not the same as set to an empty string.
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
    // An ofstream creates the file but not its parent folder, so the folder has to exist before a
    // test writes config.ini.
    std::filesystem::create_directories(home_.path() + "/KavoDisplay");
  }
  // Runs even after a failed ASSERT in the test body, so the changed variable does not leak into
  // later tests.
  void TearDown() override {
    if (saved_) setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
  }
  std::string config_path() const { return home_.path() + "/KavoDisplay/config.ini"; }

 private:
  // Each test gets its own fixture object and with it a new folder, so no config.ini carries over
  // from one test to the next.
  kavo::test::temp_dir home_;
  std::optional<std::string> saved_;
};

TEST_F(capture_window_settings, system_wide_saves_both_keys_and_leaves_the_others) {
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the save below works on it. The file starts with use_system_wide=0, so the true
  // read back later can only come from the save.
  std::ofstream(config_path(), std::ios::binary)
      << "gain=2\nndi_audio_enabled=1\nndi_audio_use_system_wide=0\nndi_audio_app_bundle_id=org.example.player\n";
  ASSERT_TRUE(kd::save_capture_source(kd::system_wide_source(capturing_player())));
  // Ties the library's path to this test's folder; with any other path the values read below would
  // say nothing about the file written above.
  ASSERT_EQ(kd::FileUtils::get_kavo_display_ofx_config_path(), config_path());
  const kd::OfxConfig saved = kd::ConfigUtils::read_kavo_display_ofx_config();
  EXPECT_TRUE(saved.ndi_audio_use_system_wide);
  EXPECT_EQ(saved.ndi_audio_app_bundle_id, "org.example.player");
  EXPECT_EQ(saved.gain, 2.0f) << "a key the choice does not own is kept";
  EXPECT_TRUE(saved.ndi_audio_enabled);

  // The second save goes over the file the first one left: the flag turns from true to false and
  // the empty id is stored as the default application's.
  ASSERT_TRUE(kd::save_capture_source(kd::application_source(capturing_player(), "")));
  const kd::OfxConfig again = kd::ConfigUtils::read_kavo_display_ofx_config();
  EXPECT_FALSE(again.ndi_audio_use_system_wide);
  EXPECT_EQ(again.ndi_audio_app_bundle_id, kd::default_capture_app_id);
}

// Mode 0 decides alone, whatever id is still stored. In mode 1 the default id shows its readable
// name, an empty id a general label, and other ids show themselves.
TEST(capture_window_source, the_source_list_preview_names_the_source) {
  struct preview_case {
    int32_t mode;
    const char* id;
    const char* preview;
  };
  const preview_case cases[] = {
      {0, "org.example.player", "System Wide"},
      {1, kd::default_capture_app_id, kd::default_capture_app_name},
      {1, "", "App Audio"},
      {1, "org.example.player", "org.example.player"},
  };
  for (const preview_case& c : cases) {
    kd::SystemAudioCaptureConfig config;
    config.mode = c.mode;
    config.app_bundle_id = c.id;
    // Compares the characters; EXPECT_EQ on two const char pointers would compare addresses.
    EXPECT_STREQ(kd::capture_source_preview(config), c.preview) << "mode " << c.mode << ", id '" << c.id << "'";
  }
}

// The requested text follows the requested mode and id. The active text follows active_mode first:
// with 0 it reads System Wide and not kavo_test.monitor. With 1 it takes the source name, then the
// requested id, then App Audio.
TEST(capture_window_source, the_status_names_the_requested_and_the_active_source) {
  struct source_case {
    int32_t requested_mode, active_mode;
    const char* requested_id;
    const char* source_name;
    const char* requested, *active;
  };
  const source_case cases[] = {
      {0, 0, "org.example.player", "kavo_test.monitor", "System Wide", "System Wide"},
      {1, 1, "org.example.player", "Player", "org.example.player", "Player"},
      {1, 1, "org.example.player", "", "org.example.player", "org.example.player"},
      {1, 1, "", "", "App Audio", "App Audio"},
      // The application was not found: the capture fell back to system-wide.
      {1, 0, "org.example.player", "kavo_test.monitor", "org.example.player", "System Wide"},
  };
  for (const source_case& c : cases) {
    kd::SystemAudioCaptureInfo info;
    info.requested_mode = c.requested_mode;
    info.active_mode = c.active_mode;
    info.requested_bundle_id = c.requested_id;
    info.source_name = c.source_name;
    SCOPED_TRACE(std::string("requested ") + c.requested + ", active " + c.active);
    EXPECT_STREQ(kd::requested_source_text(info), c.requested);
    EXPECT_STREQ(kd::active_source_text(info), c.active);
  }
}

TEST(capture_window_source, an_id_longer_than_the_field_is_cut_and_terminated) {
  struct guarded_field {
    // Two char arrays have no padding between them, so the first byte written past text lands in
    // guard.
    char text[256];
    char guard[16];
  };
  // 255 is the longest id that fits beside its terminator and 256 the first that is cut; 0 checks
  // that an empty id still terminates the field.
  for (const size_t length : {size_t{0}, size_t{18}, size_t{255}, size_t{256}, size_t{300}}) {
    guarded_field field;
    // With every byte 'x' and the id all 'a', a missing terminator, a short copy and a touched
    // guard each show up as a wrong character.
    std::memset(&field, 'x', sizeof field);
    const kavo::fbstring id(length, 'a');
    kd::fill_text_field(field.text, sizeof field.text, id);
    const size_t kept = std::min<size_t>(length, 255);
    EXPECT_EQ(field.text[kept], '\0') << length;
    // Built from an explicit length, so this check does not depend on the terminator tested above.
    EXPECT_EQ(std::string(field.text, kept), id.substr(0, kept)) << length;
    EXPECT_EQ(std::string(field.guard, sizeof field.guard), std::string(sizeof field.guard, 'x'))
        << "an id of " << length << " bytes wrote past the field";
  }
}

}  // namespace
