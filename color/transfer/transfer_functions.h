#pragma once
// Signal values to and from linear light for the curves a reference monitor meets: SMPTE ST 2084 (PQ),
// BT.2100 HLG with its display OOTF, BT.1886, sRGB (IEC 61966-2-1) and the BT.709 camera curve.
// Signals are normalised (1 = full scale). PQ, HLG and BT.1886 speak absolute luminance in cd/m^2;
// sRGB and BT.709 relative linear light (1 = reference white). The vec3 forms apply the scalar rule per
// channel, except the HLG display functions, which weigh the channels by the Rec. 2020 luminance; their
// float forms treat the value as a grey pixel.
#include <glm/vec3.hpp>

namespace kavo::color::transfer_functions {

float linear_nits_to_pq(float nits);
float pq_to_linear_nits(float signal);

float hlg_signal_to_scene_linear(float signal);
float hlg_scene_linear_to_signal(float scene_linear);

// Fixed nominal peak of 1,000 cd/m^2.
float display_linear_nits_to_hlg_signal(float nits, float system_gamma);
glm::vec3 display_linear_nits_to_hlg_signal(const glm::vec3& nits, float system_gamma);
float hlg_signal_to_display_linear_nits(float signal, float system_gamma);
glm::vec3 hlg_signal_to_display_linear_nits(const glm::vec3& signal, float system_gamma);

float hlg_system_gamma(float peak_nits);
// Scaled to `peak_nits`, negative scene light clamped to 0.
float hlg_signal_to_display_linear_nits_target_peak(float signal, float peak_nits);
glm::vec3 hlg_signal_to_display_linear_nits_target_peak(const glm::vec3& signal, float peak_nits);

float bt1886_signal_to_display_linear_nits(float signal, float gamma, float white_nits, float black_nits);
float display_linear_nits_to_bt1886_signal(float nits, float gamma, float white_nits, float black_nits);

float srgb_to_linear(float value);
float linear_to_srgb(float value);
glm::vec3 srgb_to_linear(const glm::vec3& value);
glm::vec3 linear_to_srgb(const glm::vec3& value);

float rec709_to_linear(float value);
float linear_to_rec709(float value);
glm::vec3 rec709_to_linear(const glm::vec3& value);
glm::vec3 linear_to_rec709(const glm::vec3& value);

}  // namespace kavo::color::transfer_functions
