// What the Input, Display and Preview panels show, as tables over their inputs: the picture's place in
// the preview, the frame-rate text, the Input card's status line and the pipeline row; and how often a
// dragged slider's changes are saved.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "KavoDisplayCommon/main_view/panels/panel_rules.h"
#include "KavoDisplayCommon/main_view/panels/slider_save_pacing.h"

namespace {

namespace rules = kd::panel_rules;

// The smaller of the two ratios, area to picture, scales both sides, and the space left over is
// halved. For 1920 x 1080 in 800 x 600 the width decides: the height becomes 450, and (600 - 450)
// / 2 puts y at 75. Small pictures are enlarged as well: 1 x 1 fills the height of a 300 x 100
// area.
TEST(panel_rules, the_preview_fits_the_picture_into_the_area_and_centres_it) {
  struct fit_case {
    float width, height, area_width, area_height;
    kd::picture_rect expected;
  };
  const std::vector<fit_case> cases = {
      {1920, 1080, 800, 600, {0.0f, 75.0f, 800.0f, 450.0f}},
      {1080, 1920, 800, 600, {231.25f, 0.0f, 337.5f, 600.0f}},
      {800, 600, 800, 600, {0.0f, 0.0f, 800.0f, 600.0f}},
      {1, 1, 300, 100, {100.0f, 0.0f, 100.0f, 100.0f}},
  };
  for (const fit_case& c : cases) {
    const auto fitted = rules::preview_picture(c.width, c.height, c.area_width, c.area_height);
    // The result is optional, so it must be checked before the fields are read.
    ASSERT_TRUE(fitted) << c.width << " x " << c.height;
    EXPECT_FLOAT_EQ(fitted->x, c.expected.x) << c.width << " x " << c.height;
    EXPECT_FLOAT_EQ(fitted->y, c.expected.y) << c.width << " x " << c.height;
    EXPECT_FLOAT_EQ(fitted->width, c.expected.width) << c.width << " x " << c.height;
    EXPECT_FLOAT_EQ(fitted->height, c.expected.height) << c.width << " x " << c.height;
  }
  // No picture, or nowhere to put it.
  EXPECT_FALSE(rules::preview_picture(0, 1080, 800, 600));
  // A zero side has no ratio to scale by, so the result is empty rather than a rectangle with
  // infinite or undefined sides.
  EXPECT_FALSE(rules::preview_picture(1920, 0, 800, 600));
  EXPECT_FALSE(rules::preview_picture(1920, 1080, 0, 600));
}

TEST(panel_rules, a_frame_rate_reads_whole_only_when_it_is_within_0_021_of_a_whole_number) {
  // The limit has to let 25.02 read as 25 yet keep 23.976, which is 0.024 from 24, apart from a
  // true 24. Rates that do not read whole get two decimals. Zero, negative and non-finite rates
  // give an empty text.
  const std::vector<std::pair<double, std::string>> cases = {
      {23.976, "23.98"}, {24.0, "24"},    {25.02, "25"},  {24.98, "25"},  {29.97, "29.97"}, {59.94, "59.94"},
      {30.0, "30"},      {50.0, "50"},    {24.03, "24.03"}, {119.88, "119.88"}, {0.0, ""},   {-25.0, ""},
      {std::numeric_limits<double>::quiet_NaN(), ""},      {std::numeric_limits<double>::infinity(), ""},
  };
  for (const auto& [fps, text] : cases) EXPECT_EQ(rules::frame_rate_text(fps), text) << fps;
}

TEST(panel_rules, the_input_status_follows_the_source_the_mismatch_and_the_state) {
  struct status_case {
    bool client, receiver, mismatch;
    int state;
    std::string text;
    uint32_t dot;
    bool no_signal;
  };
  // A mismatch takes over the text and the dot, but not no_signal, which still follows the state:
  // the two mismatch rows differ only in state, 2 against 1, and in that flag.
  const std::vector<status_case> cases = {
      {false, false, false, 0, "Not connected", rules::input_card_grey, true},
      {false, true, false, 2, "Connected", rules::status_green, false},
      {true, false, true, 2, "Plugin version mismatch", rules::status_amber, false},
      {true, false, true, 1, "Plugin version mismatch", rules::status_amber, true},
      {true, false, false, 1, "Waiting for signal", rules::status_amber, true},
      {true, false, false, 2, "Connected", rules::status_green, false},
      {true, false, false, 0, "Not connected", rules::input_card_grey, true},
  };
  for (const status_case& c : cases) {
    const rules::input_status status = rules::input_status_of(c.client, c.receiver, c.mismatch, c.state);
    // Names the inputs in a failure, since the same text appears in several rows.
    const std::string where = "client " + std::to_string(c.client) + ", receiver " + std::to_string(c.receiver) +
                              ", mismatch " + std::to_string(c.mismatch) + ", state " + std::to_string(c.state);
    EXPECT_EQ(status.text, c.text) << where;
    EXPECT_EQ(status.dot, c.dot) << where;
    EXPECT_EQ(status.no_signal, c.no_signal) << where;
  }
}

// A row holds an item already computed by the rule under test beside what it should contain, so
// one checker serves rules with different arguments.
struct item_case {
  rules::pipeline_item item;
  std::string value;
  bool value_translated;
  uint32_t dot;
};

// The items of one call belong to the same stage and must share its label; value and colour vary
// from row to row.
void expect_items(const std::vector<item_case>& cases, const std::string& label) {
  for (const item_case& c : cases) {
    EXPECT_EQ(c.item.label, label);
    EXPECT_EQ(c.item.value, c.value) << label;
    EXPECT_EQ(c.item.value_translated, c.value_translated) << label << " " << c.value;
    EXPECT_EQ(c.item.dot, c.dot) << label << " " << c.value;
  }
}

TEST(panel_rules, the_pipeline_row_names_each_stage_with_its_state_and_colour) {
  // State 0 comes first, then the mismatch, which hides even a known picture size. The size is
  // shown only in state 2 and once it is known; until then the item reads "connected". A size is
  // numbers, so it is the one value here not marked as translated.
  expect_items({{rules::source_item(0, false, 0, 0), "not connected", true, rules::pipeline_grey},
                {rules::source_item(1, true, 0, 0), "plugin mismatch", true, rules::status_amber},
                {rules::source_item(2, true, 1920, 1080), "plugin mismatch", true, rules::status_amber},
                {rules::source_item(1, false, 0, 0), "waiting", true, rules::status_amber},
                {rules::source_item(2, false, 0, 0), "connected", true, rules::status_green},
                {rules::source_item(2, false, 1920, 1080), "1920 \u00d7 1080", false, rules::status_green}},
               "Resolve");
  // The first argument switches the stage off whatever the others say: the first row is "off"
  // despite its 2. With 2, the last argument holds the item at "ready", and the second turns
  // "streaming" into "recording (test)"; with 0 the second changes nothing.
  expect_items({{rules::ndi_item(false, false, 2, false), "off", true, rules::pipeline_grey},
                {rules::ndi_item(true, false, 0, false), "idle", true, rules::pipeline_grey},
                {rules::ndi_item(true, false, 1, false), "ready", true, rules::status_amber},
                {rules::ndi_item(true, false, 2, true), "ready", true, rules::status_amber},
                {rules::ndi_item(true, false, 2, false), "streaming", true, rules::status_green},
                {rules::ndi_item(true, true, 0, false), "idle", true, rules::pipeline_grey},
                {rules::ndi_item(true, true, 2, false), "recording (test)", true, rules::status_green}},
               "NDI");
  expect_items({{rules::audio_item(true), "included", true, rules::status_green},
                {rules::audio_item(false), "off", true, rules::pipeline_grey}},
               "Audio");
  // Whether a label is translated is separate from its value: "NDI" stays as it is while its
  // values are translated.
  EXPECT_TRUE(rules::source_item(0, false, 0, 0).label_translated);
  EXPECT_FALSE(rules::ndi_item(true, false, 0, false).label_translated);
  EXPECT_TRUE(rules::audio_item(true).label_translated);
}

// A drag changes the value in every frame of 60 a second: it is saved at its start, then at most every
// 200 ms, and once more when let go; a change made without a drag (a typed value, a key) at once.
TEST(slider_save_pacing, a_drag_saves_at_most_every_200_ms_and_once_on_release) {
  using namespace std::chrono_literals;
  kd::slider_save_pacing pacing;
  // The time is handed to each call, so a second of dragging is played through without any
  // waiting.
  auto now = kd::slider_save_pacing::clock::time_point{} + 10s;
  std::vector<int> saved_frames;
  const int drag_frames = 60;  // one second at 60 frames a second
  for (int frame = 0; frame < drag_frames; ++frame) {
    // The first argument says that the value changed in this frame, the second that the drag is
    // still going on.
    if (pacing.should_save(true, true, now)) saved_frames.push_back(frame);
    // Integer division makes this 16 ms, so 200 ms have passed only after 13 frames (208 ms).
    // Saves then fall on frames 0, 13, 26, 39 and 52, five in all and within the limit of six
    // below.
    now += 1000ms / 60;
  }
  ASSERT_FALSE(saved_frames.empty());
  EXPECT_EQ(saved_frames.front(), 0) << "the first change of a drag";
  for (size_t i = 1; i < saved_frames.size(); ++i)
    EXPECT_GE((saved_frames[i] - saved_frames[i - 1]) * 1000 / 60, 199) << "saves " << i - 1 << " and " << i;
  EXPECT_LE(saved_frames.size(), 6u);
  // Frames after the last save changed the value without storing it. The release has no change of
  // its own, yet must save, or the end of the drag would be lost.
  EXPECT_TRUE(pacing.should_save(false, false, now)) << "the release saves the last value";
  EXPECT_FALSE(pacing.should_save(false, false, now + 16ms)) << "nothing more after the release";

  // Held still (no change) saves nothing, and a release with nothing unsaved neither.
  kd::slider_save_pacing still;
  EXPECT_TRUE(still.should_save(true, true, now));
  // More than the interval has passed, but time alone is no reason to save: the only change was
  // stored by the call before.
  EXPECT_FALSE(still.should_save(false, true, now + 500ms));
  EXPECT_FALSE(still.should_save(false, false, now + 520ms));

  // A change without a drag is saved at once, however close to the last save.
  kd::slider_save_pacing typed;
  EXPECT_TRUE(typed.should_save(true, false, now));
  // One millisecond after a save would be too soon in a drag; with the second argument false the
  // interval does not apply.
  EXPECT_TRUE(typed.should_save(true, false, now + 1ms));

  // A save the caller made itself (a reset) leaves nothing for the release.
  kd::slider_save_pacing reset;
  EXPECT_TRUE(reset.should_save(true, true, now));
  // This refused change stays pending, and the release would normally store it.
  EXPECT_FALSE(reset.should_save(true, true, now + 50ms)) << "unsaved, within the interval";
  // Tells the pacing that the pending change is stored. Without this call the release below would
  // return true and save a second time.
  reset.saved(now + 60ms);
  EXPECT_FALSE(reset.should_save(false, false, now + 70ms));
}

}  // namespace
