#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "color/transfer/transfer_functions.h"
#include "tests/color/python_peer.h"

namespace kavo::color {
namespace {

namespace tf = transfer_functions;

// Sweeps that reach into the dark end on a logarithmic scale, where the curves bend most.
std::vector<float> log_sweep(float lo, float hi, int count) {
  std::vector<float> values;
  for (int i = 0; i < count; ++i)
    values.push_back(lo * std::pow(hi / lo, static_cast<float>(i) / static_cast<float>(count - 1)));
  return values;
}

std::vector<float> linear_sweep(float lo, float hi, int count) {
  std::vector<float> values;
  for (int i = 0; i < count; ++i)
    values.push_back(lo + (hi - lo) * static_cast<float>(i) / static_cast<float>(count - 1));
  return values;
}

// OpenColorIO's curves for grey pixels of the sweep (one value per pixel).
std::vector<double> ocio_grey(const std::string& curve, const std::vector<float>& sweep) {
  std::vector<float> pixels;
  for (const float v : sweep) pixels.insert(pixels.end(), {v, v, v});
  const auto out = test::run_python_peer("ocio_transfer_curves.py", curve, pixels);
  std::vector<double> grey;
  for (size_t i = 0; i + 2 < out.size(); i += 3) grey.push_back(out[i]);
  return grey;
}

struct curve_case {
  const char* name;
  const char* encode_curve;  // the peer's curve from linear light to signal
  std::vector<float> sweep;
  float (*ours)(float);
  bool decodes;  // `ours` goes from signal to linear light
};

// Both directions are compared in signal space, where 1e-5 means the same everywhere on the curve: an
// encoder's output directly, a decoder's output after the peer's encoder. The peer's own decoders
// invert a baked table and are less precise than the curves themselves.
class transfer_against_ocio : public ::testing::TestWithParam<curve_case> {};

TEST_P(transfer_against_ocio, agrees_within_1e_5) {
  const auto& c = GetParam();
  std::vector<float> linear = c.sweep;
  if (c.decodes)
    for (auto& v : linear) v = c.ours(v);
  const auto encoded = ocio_grey(c.encode_curve, linear);
  ASSERT_EQ(encoded.size(), c.sweep.size()) << "the OpenColorIO peer failed";
  for (size_t i = 0; i < c.sweep.size(); ++i) {
    const double ours = c.decodes ? c.sweep[i] : c.ours(c.sweep[i]);
    EXPECT_NEAR(ours, encoded[i], 1e-5) << c.name << " at " << c.sweep[i];
  }
}

// OpenColorIO's HLG holds the luminance of its OOTF at 1e-4 of its internal scale, about 0.027 nits,
// so its curve leaves the standard's below that: the HLG sweeps start above it.
INSTANTIATE_TEST_SUITE_P(
    curves, transfer_against_ocio,
    ::testing::Values(
        curve_case{"pq_encode", "pq_encode", log_sweep(0.001f, 10000.0f, 200), tf::linear_nits_to_pq, false},
        curve_case{"pq_decode", "pq_encode", linear_sweep(0.0f, 1.0f, 201), tf::pq_to_linear_nits, true},
        curve_case{"hlg_encode", "hlg_encode", log_sweep(0.05f, 1000.0f, 200),
                   [](float nits) { return tf::display_linear_nits_to_hlg_signal(nits, 1.2f); }, false},
        curve_case{"hlg_decode", "hlg_encode", linear_sweep(0.04f, 1.0f, 193),
                   [](float signal) { return tf::hlg_signal_to_display_linear_nits(signal, 1.2f); }, true},
        curve_case{"bt1886_encode", "bt1886_encode", log_sweep(0.001f, 100.0f, 200),
                   [](float nits) { return tf::display_linear_nits_to_bt1886_signal(nits, 2.4f, 100.0f, 0.0f); },
                   false},
        curve_case{"bt1886_decode", "bt1886_encode", linear_sweep(0.0f, 1.0f, 201),
                   [](float signal) { return tf::bt1886_signal_to_display_linear_nits(signal, 2.4f, 100.0f, 0.0f); },
                   true}),
    [](const ::testing::TestParamInfo<curve_case>& p) { return std::string(p.param.name); });

TEST(transfer_functions, hlg_of_a_coloured_pixel_agrees_with_ocio) {
  // The OOTF weighs the channels by their Rec. 2020 luminance, so a colour is not three greys.
  const std::vector<glm::vec3> nits = {{800, 100, 20}, {5, 300, 40}, {0.5f, 0.2f, 60}, {120, 120, 1}};
  std::vector<float> pixels;
  for (const auto& p : nits) pixels.insert(pixels.end(), {p.x, p.y, p.z});
  const auto expected = test::run_python_peer("ocio_transfer_curves.py", "hlg_encode", pixels);
  ASSERT_EQ(expected.size(), pixels.size());
  for (size_t i = 0; i < nits.size(); ++i) {
    const glm::vec3 signal = tf::display_linear_nits_to_hlg_signal(nits[i], 1.2f);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(signal[c], expected[i * 3 + c], 1e-5) << "pixel " << i << " channel " << c;
    const glm::vec3 back = tf::hlg_signal_to_display_linear_nits(signal, 1.2f);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], nits[i][c], 1e-4 * std::max(1.0f, nits[i][c]));
  }
}

TEST(transfer_functions, fixed_points_and_guards) {
  struct row {
    const char* what;
    float got;
    float expected;
    float tolerance;
  };
  const row rows[] = {
      {"pq(10000 nits)", tf::linear_nits_to_pq(10000.0f), 1.0f, 1e-6f},
      {"pq(0 nits)", tf::linear_nits_to_pq(0.0f), 7.3095e-7f, 1e-9f},
      {"pq(-5 nits)", tf::linear_nits_to_pq(-5.0f), 0.0f, 0.0f},
      {"pq^-1(1)", tf::pq_to_linear_nits(1.0f), 10000.0f, 0.5f},
      {"pq^-1(0)", tf::pq_to_linear_nits(0.0f), 0.0f, 0.0f},
      {"pq^-1(-0.5)", tf::pq_to_linear_nits(-0.5f), 0.0f, 0.0f},
      {"hlg oetf(1/12)", tf::hlg_scene_linear_to_signal(1.0f / 12.0f), 0.5f, 1e-6f},
      {"hlg oetf^-1(0.5)", tf::hlg_signal_to_scene_linear(0.5f), 1.0f / 12.0f, 1e-7f},
      {"hlg oetf(1)", tf::hlg_scene_linear_to_signal(1.0f), 1.0f, 1e-6f},
      {"hlg oetf^-1(-0.5)", tf::hlg_signal_to_scene_linear(-0.5f), -1.0f / 12.0f, 1e-7f},
      {"hlg display(1, 1.2)", tf::hlg_signal_to_display_linear_nits(1.0f, 1.2f), 1000.0f, 0.01f},
      {"hlg display(0, 1.2)", tf::hlg_signal_to_display_linear_nits(0.0f, 1.2f), 0.0f, 0.0f},
      {"hlg inverse display(0)", tf::display_linear_nits_to_hlg_signal(0.0f, 1.2f), 0.0f, 0.0f},
      {"hlg inverse display, gamma 0", tf::display_linear_nits_to_hlg_signal(1000.0f, 0.0f), 1.0f, 1e-6f},
      {"system gamma(1000)", tf::hlg_system_gamma(1000.0f), 1.2f, 1e-6f},
      {"system gamma(2000)", tf::hlg_system_gamma(2000.0f), 1.3264f, 1e-4f},
      {"system gamma(4000)", tf::hlg_system_gamma(4000.0f), 1.2f * 1.111f * 1.111f, 1e-5f},
      {"system gamma(0.5) = (1)", tf::hlg_system_gamma(0.5f), tf::hlg_system_gamma(1.0f), 0.0f},
      {"target peak(1, 1000)", tf::hlg_signal_to_display_linear_nits_target_peak(1.0f, 1000.0f), 1000.0f, 0.01f},
      {"target peak(1, 2000)", tf::hlg_signal_to_display_linear_nits_target_peak(1.0f, 2000.0f), 2000.0f, 0.02f},
      {"target peak(-0.3, 1000)", tf::hlg_signal_to_display_linear_nits_target_peak(-0.3f, 1000.0f), 0.0f, 0.0f},
      {"bt1886(1, 2.4, 100, 0)", tf::bt1886_signal_to_display_linear_nits(1.0f, 2.4f, 100.0f, 0.0f), 100.0f, 1e-4f},
      {"bt1886(0, 2.4, 100, 0)", tf::bt1886_signal_to_display_linear_nits(0.0f, 2.4f, 100.0f, 0.0f), 0.0f, 0.0f},
      {"bt1886(0, 2.4, 100, 0.1)", tf::bt1886_signal_to_display_linear_nits(0.0f, 2.4f, 100.0f, 0.1f), 0.1f, 1e-6f},
      {"bt1886(1, 2.4, 100, 0.1)", tf::bt1886_signal_to_display_linear_nits(1.0f, 2.4f, 100.0f, 0.1f), 100.0f, 1e-4f},
      {"bt1886^-1(0.1, Lb 0.1)", tf::display_linear_nits_to_bt1886_signal(0.1f, 2.4f, 100.0f, 0.1f), 0.0f, 1e-6f},
      {"bt1886^-1(below black)", tf::display_linear_nits_to_bt1886_signal(0.01f, 2.4f, 100.0f, 0.1f), 0.0f, 0.0f},
      {"bt1886^-1, white = black", tf::display_linear_nits_to_bt1886_signal(50.0f, 2.4f, 10.0f, 10.0f), 0.0f, 0.0f},
      {"srgb^-1(0.0031308) linear segment", tf::linear_to_srgb(0.0031308f), 12.92f * 0.0031308f, 1e-9f},
      {"srgb(0.04045) linear segment", tf::srgb_to_linear(0.04045f), 0.04045f / 12.92f, 1e-9f},
      {"srgb(-0.2) linear segment", tf::srgb_to_linear(-0.2f), -0.2f / 12.92f, 1e-9f},
      {"rec709^-1(0.018) power segment", tf::linear_to_rec709(0.018f), 1.099f * std::pow(0.018f, 0.45f) - 0.099f, 1e-7f},
      {"rec709(0.081) power segment", tf::rec709_to_linear(0.081f), std::pow(0.18f / 1.099f, 2.2222223f), 1e-7f},
  };
  for (const auto& r : rows) EXPECT_NEAR(r.got, r.expected, r.tolerance) << r.what;
}

TEST(transfer_functions, srgb_and_rec709_round_trip) {
  for (const float v : linear_sweep(-0.25f, 1.5f, 701)) {
    EXPECT_NEAR(tf::srgb_to_linear(tf::linear_to_srgb(v)), v, 2e-6f * std::max(1.0f, std::fabs(v))) << v;
    EXPECT_NEAR(tf::linear_to_srgb(tf::srgb_to_linear(v)), v, 2e-6f * std::max(1.0f, std::fabs(v))) << v;
    EXPECT_NEAR(tf::rec709_to_linear(tf::linear_to_rec709(v)), v, 2e-6f * std::max(1.0f, std::fabs(v))) << v;
  }
  // The signal side round trip skips BT.709's joint: the rounded constants leave a small gap between
  // the segments, so signals just above 0.081 have no linear value that encodes back to them exactly.
  for (const float v : linear_sweep(-0.25f, 1.5f, 701)) {
    if (v > 0.08f && v < 0.082f) continue;
    EXPECT_NEAR(tf::linear_to_rec709(tf::rec709_to_linear(v)), v, 2e-6f * std::max(1.0f, std::fabs(v))) << v;
  }
  const glm::vec3 colour{0.02f, 0.5f, 0.9f};
  const glm::vec3 back = tf::srgb_to_linear(tf::linear_to_srgb(colour));
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], colour[c], 1e-6f);
  const glm::vec3 back709 = tf::rec709_to_linear(tf::linear_to_rec709(colour));
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(back709[c], colour[c], 1e-6f);
}

}  // namespace
}  // namespace kavo::color
