// The Advanced window's A/V offset slider as tables at a width of 600 pixels: the value under the
// pointer, the bands with audio buffered beyond the minimum, the tick labels, and no input while the
// slider has no width; and the Output and Audio cards' transfer, scaling and audio format choices.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "KavoDisplayCommon/main_view/panels/audio_offset_slider.h"
#include "KavoDisplayCommon/main_view/panels/output_audio_rules.h"

namespace {

namespace offset_slider = kd::audio_offset_slider;
namespace card_rules = kd::output_audio_rules;

// The halves in the table show where the rounding happens: on the distance from the left edge, 0
// to 6000, before 3000 is taken off. A pointer at 299.75 is 2997.5 along, which rounds to 2998 and
// gives -2; 0.25 is 2.5 along, rounds to 3 and gives -2997. Rounding the signed value instead
// would give -3 and -2998. Positions outside the slider clamp to its ends.
TEST(audio_offset_slider, maps_the_pointer_to_minus_3000_through_plus_3000_rounding_half_away_from_zero) {
  struct pointer_case {
    double x;
    int32_t value;
  };
  // A slider from x = 0 of 600 pixels: 10 ms a pixel.
  const std::vector<pointer_case> cases = {
      {0.0, -3000},   {-1.0, -3000},  {-5000.0, -3000}, {600.0, 3000},   {601.0, 3000},  {1e9, 3000},
      {300.0, 0},     {300.25, 3},    {299.75, -2},     {0.25, -2997},   {0.24, -2998},  {599.75, 2998},
      {150.0, -1500}, {450.0, 1500},  {300.04, 0},      {-0.01, -3000},
  };
  for (const pointer_case& c : cases) {
    const std::optional<int32_t> value = offset_slider::value_at(c.x, 0.0, 600.0);
    // Stops the test before the empty optional would be dereferenced on the next line.
    ASSERT_TRUE(value) << c.x;
    EXPECT_EQ(*value, c.value) << "pointer at " << c.x;
  }
  // The slider's left edge is where it starts, not the window's.
  EXPECT_EQ(offset_slider::value_at(420.25, 120.0, 600.0), 3);
  // 100 lies left of the slider's edge at 120, so it clamps to the lowest value, while 420.25
  // above is 300.25 pixels in and gives 3.
  EXPECT_EQ(offset_slider::value_at(100.0, 120.0, 600.0), -3000);
}

// An unusable width or pointer gives an empty optional, not an end of the range. An infinite
// pointer is refused too, although a finite one far outside, such as -5000, clamps to -3000.
TEST(audio_offset_slider, takes_no_input_without_a_width_of_a_pixel_or_a_pointer_position) {
  const double not_a_number = std::numeric_limits<double>::quiet_NaN();
  const double infinite = std::numeric_limits<double>::infinity();
  struct ignored_case {
    double x, width;
  };
  const std::vector<ignored_case> cases = {{0.0, 0.0},   {300.0, 0.0}, {0.25, 0.5}, {10.0, -600.0},
                                           {10.0, not_a_number}, {10.0, infinite}, {not_a_number, 600.0}, {-infinite, 600.0}};
  for (const ignored_case& c : cases)
    EXPECT_FALSE(offset_slider::value_at(c.x, 0.0, c.width)) << "pointer " << c.x << ", width " << c.width;
  // The limit of one pixel is inclusive, and the pointer at the right edge of that pixel is
  // already at the top of the range.
  EXPECT_EQ(offset_slider::value_at(1.0, 0.0, 1.0), 3000) << "one pixel is a slider";
}

// Zero sits in the middle, at 300 pixels, and the green band reaches left from it by the extra
// buffer at 10 ms a pixel. With 800 ms that is 80 pixels, so green starts at 220 and orange fills
// what is left of it.
TEST(audio_offset_slider, shows_how_far_audio_can_be_advanced_as_orange_green_and_blue_bands) {
  struct band_case {
    int32_t extra_ms;
    std::vector<offset_slider::band> bands;
  };
  const uint32_t orange = offset_slider::advance_beyond_buffer, green = offset_slider::advance_within_buffer,
                 blue = offset_slider::audio_delayed;
  // The number of bands is not fixed. Without extra buffer, or with a negative one, green stays in
  // the list with no width, from 300 to 300; from 3000 ms on, orange is dropped and two bands
  // remain.
  const std::vector<band_case> cases = {
      {800, {{0.0, 220.0, orange}, {220.0, 300.0, green}, {300.0, 600.0, blue}}},
      {0, {{0.0, 300.0, orange}, {300.0, 300.0, green}, {300.0, 600.0, blue}}},
      {-50, {{0.0, 300.0, orange}, {300.0, 300.0, green}, {300.0, 600.0, blue}}},
      // All of the range can be advanced: no orange left.
      {3000, {{0.0, 300.0, green}, {300.0, 600.0, blue}}},
      {9000, {{0.0, 300.0, green}, {300.0, 600.0, blue}}},
  };
  for (const band_case& c : cases) {
    const std::vector<offset_slider::band> got = offset_slider::bands(c.extra_ms, 0.0, 600.0);
    // The sizes must match before the loop, which indexes both lists with the same i.
    ASSERT_EQ(got.size(), c.bands.size()) << c.extra_ms << " ms";
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_DOUBLE_EQ(got[i].x0, c.bands[i].x0) << c.extra_ms << " ms, band " << i;
      EXPECT_DOUBLE_EQ(got[i].x1, c.bands[i].x1) << c.extra_ms << " ms, band " << i;
      EXPECT_EQ(got[i].colour, c.bands[i].colour) << c.extra_ms << " ms, band " << i;
    }
  }
}

TEST(audio_offset_slider, keeps_tick_labels_30_pixels_apart) {
  // Collects only the values of the ticks; the left edge of 10 affects their positions, not which
  // ones are kept.
  const auto values = [](double width) {
    std::vector<int32_t> out;
    for (const offset_slider::tick& t : offset_slider::ticks(10.0, width)) out.push_back(t.value_ms);
    return out;
  };
  EXPECT_EQ(values(600.0), (std::vector<int32_t>{-3000, -1500, 0, 1500, 3000}));
  // The second tick is -1500, a quarter of the way along: 10 + 600 / 4 = 160.
  EXPECT_EQ(offset_slider::ticks(10.0, 600.0)[1].x, 160.0);
  // 25 pixels between neighbours: every other one.
  EXPECT_EQ(values(100.0), (std::vector<int32_t>{-3000, 0, 3000}));
  // Without a width the ticks would all fall on one spot, so only the first is kept.
  EXPECT_EQ(values(0.0), (std::vector<int32_t>{-3000}));
}

// The argument is the extra buffer, and the text shows it negated: 800 reads "-800 ms". Zero and
// negative amounts both read "0 ms", with no sign.
TEST(audio_offset_slider, names_the_advance_without_a_negative_zero) {
  const std::vector<std::pair<int32_t, std::string>> cases = {{0, "0 ms"}, {-5, "0 ms"}, {1, "-1 ms"}, {800, "-800 ms"}};
  for (const auto& [extra, text] : cases) EXPECT_EQ(offset_slider::advance_text(extra), text) << extra;
}

TEST(output_audio_rules, the_ndi_off_line_says_why_in_catalogue_words) {
  namespace ndi = kavo::platform::ndi;
  struct row {
    ndi::backend backend;
    ndi::unavailable_cause cause;
    std::string text;
    bool detail;
  };
  // With a usable backend the text is the same for both kinds. With none, the cause picks the
  // text, and only the two causes that concern the runtime library carry a detail.
  const row rows[] = {
      {ndi::backend::recorder, ndi::unavailable_cause::none, "NDI starts automatically once a source is connected.", false},
      {ndi::backend::runtime, ndi::unavailable_cause::none, "NDI starts automatically once a source is connected.", false},
      {ndi::backend::unavailable, ndi::unavailable_cause::runtime_not_found, "NDI output is off: the NDI runtime is not installed.", true},
      {ndi::backend::unavailable, ndi::unavailable_cause::runtime_incomplete, "NDI output is off: the NDI runtime found cannot be used.", true},
      {ndi::backend::unavailable, ndi::unavailable_cause::unknown_backend_setting,
       "NDI output is off: KAVO_NDI_BACKEND names no backend (it takes recorder or runtime).", false},
  };
  for (const row& r : rows) {
    ndi::status status;
    status.backend = r.backend;
    status.cause = r.cause;
    // Path and reason are filled in for each row, so a row without a detail shows that the backend
    // and cause decide it, not an empty path.
    status.library_path = "/opt/ndi/libndi.so.6";
    status.reason = "the loader's words";
    const card_rules::ndi_off_line line = card_rules::ndi_off_text(status);
    EXPECT_EQ(line.text, r.text) << static_cast<int>(r.cause);
    // A null label is how a line says that it has no detail.
    EXPECT_EQ(line.detail_label != nullptr, r.detail) << r.text;
    if (r.detail) {
      EXPECT_EQ(line.detail, "/opt/ndi/libndi.so.6") << r.text;
    }
  }
}

TEST(output_audio_rules, the_transfer_scaling_and_audio_choices_read_back_what_they_store) {
  // The list's order is not that of the stored numbers: 8 is at index 1 and 7 at index 2. Other
  // values, negative ones included, read as index 0.
  const std::vector<std::pair<int32_t, int>> transfers = {{0, 0}, {7, 2}, {8, 1}, {1, 0}, {9, 0}, {-1, 0}};
  for (const auto& [eotf, index] : transfers) EXPECT_EQ(card_rules::transfer_index(eotf), index) << eotf;
  // Each index must survive being stored and read back, or the list would show another choice than
  // the one picked.
  for (int index = 0; index < 3; ++index) EXPECT_EQ(card_rules::transfer_index(card_rules::transfer_eotf(index)), index);
  EXPECT_EQ(card_rules::transfer_eotf(2), 7) << "PQ is SMPTE ST 2084";
  // An index past the end of the list stores 0, the same value as the first choice.
  EXPECT_EQ(card_rules::transfer_eotf(5), 0);

  // A factor that is not among the choices gets an empty label, not the nearest one: 0.6 does not
  // read as 50% or 75%.
  const std::vector<std::pair<float, std::string>> scalings = {
      {1.0f, "100%"}, {0.75f, "75%"}, {0.5f, "50%"}, {0.25f, "25%"}, {0.1f, "10%"}, {0.6f, ""}, {2.0f, ""}};
  for (const auto& [factor, label] : scalings) EXPECT_EQ(card_rules::scaling_preview(factor), label) << factor;

  // Labels are C strings, hence the comparison by content and not by pointer. A value missing from
  // its table, such as 96000 or three channels, reads "Source".
  EXPECT_STREQ(card_rules::audio_preview(card_rules::sample_rates, 48000).label, "48 kHz");
  EXPECT_STREQ(card_rules::audio_preview(card_rules::sample_rates, 44100).label, "44.1 kHz");
  EXPECT_STREQ(card_rules::audio_preview(card_rules::sample_rates, 96000).label, "Source");
  EXPECT_STREQ(card_rules::audio_preview(card_rules::channel_counts, 2).label, "Stereo");
  EXPECT_STREQ(card_rules::audio_preview(card_rules::channel_counts, 1).label, "Mono");
  EXPECT_STREQ(card_rules::audio_preview(card_rules::channel_counts, 3).label, "Source");
  EXPECT_STREQ(card_rules::audio_preview(card_rules::sample_formats, 1).label, "16-bit PCM");
  EXPECT_STREQ(card_rules::audio_preview(card_rules::sample_formats, 7).label, "32-bit float");
}

}  // namespace
