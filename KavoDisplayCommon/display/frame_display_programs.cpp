/*
 * Reduces a pass's parameters to one number naming the steps it needs, and keeps a shader per
 * number. The two feature functions make the number; program_variants::get looks it up and, when
 * it is new, turns it into defines, builds the shader and stores it. A bit added here needs its
 * define in defines_of and its test in the GLSL, or two numbers would name the same program.
 */
#include "KavoDisplayCommon/display/frame_display_programs.h"

#include <string>

#include "KavoDisplayCommon/bridges/bridge_pass.h"
#include "KavoDisplayCommon/display/frame_display_glsl.h"
#include "core/log/logger.h"
#include "system/shaders/shader_desc.h"
#include "system/shaders/shader_resources.h"

namespace kd {
namespace {

constexpr uint32_t blanking = 1u << 0;
constexpr uint32_t grade = 1u << 1;
constexpr uint32_t mask = 1u << 2;
constexpr uint32_t lut = 1u << 3;
// The view mode sits above the four step bits as a number, not as flags: mode 2 with grading is (2
// << 4) | 2 = 34, and defines_of shifts it back down.
constexpr uint32_t mode_shift = 4;

const kavo::system::glsl_program_desc* image_program() {
  // Built at the first call and kept, so the pointer handed out stays valid for later requests.
  static const kavo::system::glsl_program_desc desc = bridge::program_desc(
      "frame_display_img_program_shader", glsl::frame_display_image_fragment, 2, sizeof(image_pass_params));
  return &desc;
}

const kavo::system::glsl_program_desc* display_program() {
  static const kavo::system::glsl_program_desc desc = bridge::program_desc(
      "frame_display_disp_program_shader", glsl::frame_display_output_fragment, 2, sizeof(display_pass_params));
  return &desc;
}

std::vector<std::pair<const char*, std::string>> defines_of(program_variants::pass which, uint32_t features) {
  // The display pass has no bits to unpack: its number, 0 to 2, is the value of KD_OUTPUT.
  if (which == program_variants::pass::display) return {{"KD_OUTPUT", std::to_string(features)}};
  const auto on = [features](uint32_t bit) { return std::string((features & bit) != 0 ? "1" : "0"); };
  return {{"KD_BLANKING", on(blanking)},
          {"KD_GRADE", on(grade)},
          {"KD_MASK", on(mask)},
          {"KD_LUT", on(lut)},
          {"KD_MODE", std::to_string(features >> mode_shift)}};
}

}  // namespace

uint32_t image_program_features(const image_pass_params& params) {
  // Values outside 1 to 4 fold into 0, so they share the colour program instead of each building
  // its own.
  const uint32_t mode = params.mode >= 1 && params.mode <= 4 ? static_cast<uint32_t>(params.mode) : 0;
  uint32_t features = mode << mode_shift;
  if (params.output_blanking > 0.01f) features |= blanking;
  if (params.gamma != 1.0f || params.gain != 1.0f) features |= grade;
  if (params.use_mask != 0) features |= mask;
  // The shader reaches KD_LUT only when no view mode is chosen; setting the bit beside a mode
  // would build a second program that draws the same.
  if (params.use_lut != 0 && mode == 0) features |= lut;
  return features;
}

uint32_t display_program_features(const display_pass_params& params) {
  // The PQ preview wins when both are set.
  if (params.preview_pq != 0) return 2;
  return params.use_icc != 0 ? 1 : 0;
}

kavo::system::shader program_variants::get(uint32_t features) {
  for (const auto& [built, program] : m_programs) {
    if (built == features) return program;
  }
  const bool image = m_pass == pass::image;
  // Holds the strings whose c_str() pointers go into the request, so it must live until new_shader
  // has returned.
  const auto defines = defines_of(m_pass, features);
  kavo::system::shader_desc request;
  request.name = image ? "m_rend" : "m_disp_rend";
  request.sg_desc = image ? image_program() : display_program();
  int slot = 0;
  for (const auto& [name, value] : defines) {
    request.defines[slot++] = name;
    request.defines[slot++] = value.c_str();
  }
  kavo::system::shader program;
  if (kavo::system::shader_resources::ptr != nullptr) program = kavo::system::shader_resources::ptr->new_shader(request);
  if (!program) kavo::core::log()->error("FrameDisplay: the {} program {} does not build", request.name, features);
  // Failures are stored too, as an empty handle: the search above then returns it without another
  // build or log line until release() clears the list.
  m_programs.emplace_back(features, program);
  return program;
}

void program_variants::release() {
  for (const auto& [features, program] : m_programs) {
    if (program && kavo::system::shader_resources::ptr != nullptr) kavo::system::shader_resources::ptr->release(program);
  }
  m_programs.clear();
}

}  // namespace kd
