/*
 * Computes the curves and their inverses from the arguments alone, with no stored state. Helpers
 * at the top carry the edge cases, such as powers of negative values and division by almost zero.
 * HLG display light is made in two stages, a per-channel curve and then one luminance-dependent
 * factor for the whole pixel; the inverse undoes them in the opposite order. The two BT.1886
 * directions take their terms from one helper, so they stay inverses of each other.
 */
#include "color/transfer/transfer_functions.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "color/color_utils.h"

namespace kavo::color::transfer_functions {
namespace {

constexpr float pq_m1 = 0.15930176f;  // 2610 / 16384
constexpr float pq_m2 = 78.84375f;
// c1 equals c3 - c2 + 1, so at 10,000 nits, where p is 1, the quotient is 19.6875 / 19.6875 and
// the signal is 1. Changing one of the three alone breaks that.
constexpr float pq_c1 = 0.8359375f;
constexpr float pq_c2 = 18.8515625f;
constexpr float pq_c3 = 18.6875f;
constexpr float pq_inv_m1 = 6.277395f;
constexpr float pq_inv_m2 = 0.012683313f;
constexpr float pq_reference_nits = 10000.0f;

constexpr float hlg_a = 0.17883277f;
constexpr float hlg_b = 0.28466892f;
constexpr float hlg_c = 0.5599107f;
constexpr float hlg_nominal_peak = 1000.0f;

// std::pow gives NaN for a negative base with a fractional exponent, so the power is taken of the
// magnitude and the sign put back. Zero returns early because a negative exponent would make it
// infinite.
template <class T>
T signed_pow(T x, T p) {
  if (x == T(0)) return T(0);
  return std::copysign(std::pow(std::fabs(x), p), x);
}

template <class T>
T safe_divide(T numerator, T denominator) {
  return std::fabs(denominator) <= T(1e-20) ? T(0) : numerator / denominator;
}

float rec2020_luminance(const glm::vec3& rgb) { return glm::dot(rgb, color_utils::rec2020_coeff); }

template <class F>
glm::vec3 per_channel(const glm::vec3& v, F f) {
  return {f(v.x), f(v.y), f(v.z)};
}

}  // namespace

// PQ is worked in double precision: its exponents (78.8 and 6.3) and the cancellation in p - c1 turn
// single-precision rounding into errors of 1e-5 and more in the mid-tones.
float linear_nits_to_pq(float nits) {
  // The sign-preserving powers would send large negative luminances to large positive signals
  // (-5 nits to 36): there is no light below black, so negatives encode as 0.
  if (nits < 0.0f) return 0.0f;
  const double p = signed_pow(nits / double(pq_reference_nits), double(pq_m1));
  // At 0 nits p is 0 and e is c1, so black encodes to about 7e-7, not exactly 0.
  const double e = safe_divide(double(pq_c1) + double(pq_c2) * p, 1.0 + double(pq_c3) * p);
  return static_cast<float>(std::max(signed_pow(e, double(pq_m2)), 0.0));
}

float pq_to_linear_nits(float signal) {
  const double p = signed_pow(double(signal), double(pq_inv_m2));
  // Signals too low to reach c1, negative ones included, become 0 nits. Up to a signal of 1 the
  // denominator stays at about 0.164 or more.
  const double e = safe_divide(std::max(p - double(pq_c1), 0.0), double(pq_c2) - double(pq_c3) * p);
  return static_cast<float>(std::max(double(pq_reference_nits) * signed_pow(e, double(pq_inv_m1)), 0.0));
}

float hlg_scene_linear_to_signal(float scene_linear) {
  // The two segments meet at 1/12, where sqrt(3/12) is 0.5, the same point at which the inverse
  // switches.
  if (scene_linear <= 1.0f / 12.0f) return std::sqrt(std::max(3.0f * scene_linear, 0.0f));
  return hlg_a * std::log(std::max(12.0f * scene_linear - hlg_b, 1e-20f)) + hlg_c;
}

float hlg_signal_to_scene_linear(float signal) {
  // Squaring loses the sign, so copysign restores it and a negative signal decodes to negative
  // light. The encoder does not mirror this: it turns negative light into 0.
  if (signal <= 0.5f) return std::copysign(signal * signal / 3.0f, signal);
  return (std::exp((signal - hlg_c) / hlg_a) + hlg_b) / 12.0f;
}

glm::vec3 hlg_signal_to_display_linear_nits(const glm::vec3& signal, float system_gamma) {
  const glm::vec3 scene = per_channel(signal, hlg_signal_to_scene_linear);
  const float ys = rec2020_luminance(scene);
  if (ys == 0.0f) return glm::vec3(0.0f);
  // One factor for the three channels keeps their ratios, and so the hue. A grey at signal 0.5 has
  // scene light 1/12; with a system gamma of 1.2 it comes out at 1000 x (1/12)^1.2, about 50.7
  // nits.
  return hlg_nominal_peak * scene * signed_pow(ys, system_gamma - 1.0f);
}

float hlg_signal_to_display_linear_nits(float signal, float system_gamma) {
  return hlg_signal_to_display_linear_nits(glm::vec3(signal), system_gamma).x;
}

glm::vec3 display_linear_nits_to_hlg_signal(const glm::vec3& nits, float system_gamma) {
  const glm::vec3 display = nits / hlg_nominal_peak;
  const float yd = rec2020_luminance(display);
  if (yd == 0.0f) return glm::vec3(hlg_scene_linear_to_signal(0.0f));
  // Display luminance is scene luminance to the power gamma, so the factor to undo is yd^((1 -
  // gamma) / gamma), with exponent -1/6 for a gamma of 1.2. A gamma of 0 would divide by zero and
  // gets exponent 0.
  const float exponent = std::fabs(system_gamma) <= 1e-20f ? 0.0f : (1.0f - system_gamma) / system_gamma;
  const glm::vec3 scene = display * signed_pow(yd, exponent);
  return per_channel(scene, hlg_scene_linear_to_signal);
}

float display_linear_nits_to_hlg_signal(float nits, float system_gamma) {
  return display_linear_nits_to_hlg_signal(glm::vec3(nits), system_gamma).x;
}

float hlg_system_gamma(float peak_nits) {
  const float peak = std::max(peak_nits, 1.0f);
  // Both formulas give 1.2 at 1,000 nits but differ slightly at the range ends: at 2,000 nits this
  // one gives 1.326 and the other 1.333.
  if (peak >= 400.0f && peak <= 2000.0f) return 1.2f + 0.42f * std::log10(peak / 1000.0f);
  return 1.2f * std::pow(1.111f, std::log2(peak / 1000.0f));
}

glm::vec3 hlg_signal_to_display_linear_nits_target_peak(const glm::vec3& signal, float peak_nits) {
  const float peak = std::max(peak_nits, 1.0f);
  const float gamma = hlg_system_gamma(peak);
  const glm::vec3 scene =
      per_channel(signal, [](float s) { return std::max(hlg_signal_to_scene_linear(s), 0.0f); });
  const float ys = rec2020_luminance(scene);
  // Low peaks give a gamma below 1 and thus a negative exponent, which would turn zero luminance
  // into infinity. The negated test also sends NaN to black.
  if (!(ys > 0.0f)) return glm::vec3(0.0f);
  return scene * peak * std::pow(ys, gamma - 1.0f);
}

float hlg_signal_to_display_linear_nits_target_peak(float signal, float peak_nits) {
  return hlg_signal_to_display_linear_nits_target_peak(glm::vec3(signal), peak_nits).x;
}

namespace {

struct bt1886_terms {
  float gamma;
  float gain;  // a
  float lift;  // b
};

// Gain and lift are chosen so that signal 0 gives the black level and signal 1 the white level.
// With gamma 2, white 100 and black 1, w is 10 and k is 1, so gain is 81 and lift 1/9: 81 x
// (1/9)^2 is 1 and 81 x (10/9)^2 is 100.
bt1886_terms bt1886(float gamma, float white_nits, float black_nits) {
  const float g = std::max(gamma, 1e-20f);
  const float w = std::pow(std::max(white_nits, 0.0f), 1.0f / g);
  const float k = std::pow(std::max(black_nits, 0.0f), 1.0f / g);
  return {g, std::pow(std::max(w - k, 0.0f), g), safe_divide(k, w - k)};
}

}  // namespace

float bt1886_signal_to_display_linear_nits(float signal, float gamma, float white_nits, float black_nits) {
  const auto t = bt1886(gamma, white_nits, black_nits);
  return t.gain * std::pow(std::max(signal + t.lift, 0.0f), t.gamma);
}

float display_linear_nits_to_bt1886_signal(float nits, float gamma, float white_nits, float black_nits) {
  const auto t = bt1886(gamma, white_nits, black_nits);
  const float v = std::pow(std::max(safe_divide(nits, t.gain), 0.0f), 1.0f / t.gamma) - t.lift;
  return std::max(v, 0.0f);
}

float srgb_to_linear(float value) {
  // Negative values stay on the linear segment, so they keep their sign and pow never sees them.
  return value > 0.04045f ? std::pow((value + 0.055f) / 1.055f, 2.4f) : value / 12.92f;
}

float linear_to_srgb(float value) {
  return value > 0.0031308f ? 1.055f * std::pow(value, 0.41666666f) - 0.055f : 12.92f * value;
}

// The lambda picks the float overload; the bare overloaded name could not be deduced as a template
// argument.
glm::vec3 srgb_to_linear(const glm::vec3& value) { return per_channel(value, [](float v) { return srgb_to_linear(v); }); }
glm::vec3 linear_to_srgb(const glm::vec3& value) { return per_channel(value, [](float v) { return linear_to_srgb(v); }); }

// BT.709's rounded constants, not the more precise ones that make the two segments meet exactly: the
// small step at the joint belongs to the curve as the recommendation states it.
float rec709_to_linear(float value) {
  return value < 0.081f ? value / 4.5f : std::pow((value + 0.099f) / 1.099f, 2.2222223f);
}

// 4.5 x 0.018 is 0.081, the threshold at which the inverse changes segment, so the two limits must
// change together.
float linear_to_rec709(float value) { return value < 0.018f ? 4.5f * value : 1.099f * std::pow(value, 0.45f) - 0.099f; }

glm::vec3 rec709_to_linear(const glm::vec3& value) {
  return per_channel(value, [](float v) { return rec709_to_linear(v); });
}
glm::vec3 linear_to_rec709(const glm::vec3& value) {
  return per_channel(value, [](float v) { return linear_to_rec709(v); });
}

}  // namespace kavo::color::transfer_functions
