/*
 * Keeps a fixed table of program texts and turns it into the GLSL descriptions that shader
 * requests carry. A request goes from the enum value to a table index, and from there to a name
 * and a description that are handed to shader_resources together. The descriptions sit in a
 * static, so each program keeps one address for the life of the process, as a cache keyed by
 * address needs.
 */
#include "system/passes/builtin_programs.h"

#include "system/passes/builtin_programs_glsl.h"
#include "system/passes/builtin_uniforms.h"
#include "system/shaders/shader_desc.h"
#include "system/shaders/shader_resources.h"

namespace kavo::system {
namespace {

struct program_text {
  const char* label;
  const char* request_name;
  const char* vertex;
  const char* fragment;
  // Taken with sizeof from the C++ struct, which therefore has to match the std140 layout of the
  // GLSL block. In convert_params, for example, five ints end at byte 20, but the vec2 after them
  // starts at 24.
  uint32_t block_size;  // parameter block 0, bytes; 0: none
  // The LUT and geometry programs declare their block in the vertex stage, the others in the
  // fragment stage.
  shader_stage block_stage;  // the stage that reads it
  int textures;              // units 0 .. textures - 1 are sampled by the fragment stage
};

constexpr shader_stage vertex = shader_stage::vertex;
constexpr shader_stage fragment = shader_stage::fragment;

// The enum value is the row index, so rows must stay in the order of builtin_program. A surplus
// row does not compile, but a missing one would leave a zeroed entry at the end. The axis_fragment
// calls run during static initialisation, so no other static initialiser may ask for a program.
const program_text texts[builtin_program_count] = {
    {"lut_pass_program_shader", "3D LUT shader", glsl::lut_vertex, glsl::lut_3d_fragment, sizeof(lut_params), vertex,
     2},
    {"lut_1d_pass_program_shader", "1D LUT shader", glsl::lut_vertex, glsl::lut_1d_fragment, sizeof(lut_params),
     vertex, 2},
    {"lut_pass_tetra_program_shader", "3D LUT shader (tetrahedral)", glsl::lut_vertex, glsl::lut_tetra_fragment,
     sizeof(lut_params), vertex, 2},
    {"convert_pass_program_shader", "Convert pass shader", glsl::full_screen_vertex, glsl::convert_fragment,
     sizeof(convert_params), fragment, 1},
    {"downsample_pass_program_shader", "Downsample pass shader", glsl::full_screen_vertex,
     glsl::downsample_fragment, sizeof(downsample_params), fragment, 1},
    {"lanczos_vert_program_shader", "Lanczos pass vert shader", glsl::full_screen_vertex,
     glsl::axis_fragment(glsl::lanczos_body, 1), sizeof(lanczos_params), fragment, 1},
    {"lanczos_horiz_program_shader", "Lanczos pass shader", glsl::full_screen_vertex, glsl::axis_fragment(glsl::lanczos_body, 0),
     sizeof(lanczos_params), fragment, 1},
    {"gaussian_blur_vert_program_shader", "Gaussian pass vert shader", glsl::full_screen_vertex,
     glsl::axis_fragment(glsl::gaussian_body, 1), sizeof(gaussian_params), fragment, 1},
    {"gaussian_blur_horiz_program_shader", "Gaussian pass shader", glsl::full_screen_vertex,
     glsl::axis_fragment(glsl::gaussian_body, 0), sizeof(gaussian_params), fragment, 1},
    {"geometry_pass_program_shader", "Geometry pass shader", glsl::geometry_vertex, glsl::geometry_fragment,
     sizeof(geometry_params), vertex, 1},
};

glsl_program_desc make_desc(const program_text& text) {
  glsl_program_desc desc;
  desc.label = text.label;
  desc.vertex.source = text.vertex;
  desc.fragment.source = text.fragment;
  for (int unit = 0; unit < text.textures; ++unit) {
    // One number serves as view, sampler and pair index: with two textures the image is on slot 0
    // and the LUT on slot 1, as the GLSL bindings say.
    const auto slot = static_cast<uint32_t>(unit);
    desc.views[unit] = {shader_view_kind::texture, shader_stage::fragment, slot};
    desc.samplers[unit] = {true, slot};
    desc.texture_sampler_pairs[unit] = {true, shader_stage::fragment, slot, slot};
  }
  if (text.block_size != 0) desc.uniform_blocks[0] = {text.block_stage, text.block_size, 0};
  return desc;
}

}  // namespace

const glsl_program_desc* builtin_program_desc(builtin_program program) {
  const int index = static_cast<int>(program);
  if (index < 0 || index >= builtin_program_count) return nullptr;
  // Filled once, on first use, from any thread (a function-local static is initialised once).
  static const auto descs = [] {
    // A function cannot return a bare array, so the struct carries it out of the lambda.
    struct table {
      glsl_program_desc entries[builtin_program_count];
    } all;
    for (int i = 0; i < builtin_program_count; ++i) all.entries[i] = make_desc(texts[i]);
    return all;
  }();
  return &descs.entries[index];
}

const char* builtin_program_request_name(builtin_program program) {
  const int index = static_cast<int>(program);
  return index >= 0 && index < builtin_program_count ? texts[index].request_name : "";
}

shader new_builtin_shader(builtin_program program) {
  if (shader_resources::ptr == nullptr) return {};
  shader_desc request;
  request.name = builtin_program_request_name(program);
  request.sg_desc = builtin_program_desc(program);
  return shader_resources::ptr->new_shader(request);
}

}  // namespace kavo::system
