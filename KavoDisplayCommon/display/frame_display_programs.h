#pragma once
// The display processing's programs, one per set of steps a frame needs: the image pass's blanking,
// gamma and gain, view mode, LUT and mask, and the display pass's output (as it is, the ICC LUT or the
// PQ preview), each chosen by a define (frame_display_glsl.h). A set is built the first time a frame
// needs it and kept until release.
#include <cstdint>
#include <utility>
#include <vector>

#include "KavoDisplayCommon/display/frame_display_params.h"
#include "system/gpu/resource_id.h"
#include "system/shaders/glsl_program_desc.h"

namespace kd {

uint32_t image_program_features(const image_pass_params& params);
uint32_t display_program_features(const display_pass_params& params);

class program_variants {
 public:
  enum class pass { image, display };
  explicit program_variants(pass which) : m_pass(which) {}

  // The program of `features`; 0 when it does not build (logged once, never rebuilt every frame).
  // Main thread.
  kavo::system::shader get(uint32_t features);
  void release();
  bool empty() const { return m_programs.empty(); }

 private:
  pass m_pass;
  std::vector<std::pair<uint32_t, kavo::system::shader>> m_programs;
};

}  // namespace kd
