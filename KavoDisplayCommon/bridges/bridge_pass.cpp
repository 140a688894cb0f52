/*
 * Helpers for drawing one full-screen pass into a pooled texture. program_desc describes the
 * program, ensure_shader turns it into a shader once, and run_pass draws with it and returns the
 * output. The two ends share one convention: input number n is texture unit n, so the order of
 * inputs given to run_pass must match the units the fragment source reads. Failures come back as
 * false or an empty texture.
 */
#include "KavoDisplayCommon/bridges/bridge_pass.h"

#include <cmath>

#include "core/log/logger.h"
#include "system/passes/builtin_pass_common.h"
#include "system/passes/builtin_programs_glsl.h"
#include "system/passes/render_pass.h"
#include "system/resources/resource_system.h"
#include "system/shaders/shader_desc.h"
#include "system/shaders/shader_resources.h"

namespace kd::bridge {

using kavo::system::glsl_program_desc;
using kavo::system::shader_stage;
using kavo::system::shader_view_kind;
using kavo::system::texture;

glsl_program_desc program_desc(const char* label, const char* fragment, int textures, uint32_t uniform_bytes) {
  glsl_program_desc desc;
  desc.label = label;
  desc.vertex.source = kavo::system::glsl::full_screen_vertex;
  desc.fragment.source = fragment;
  // View, sampler and their pairing all use the same slot number; with 2 textures, slots 0 and 1
  // are filled.
  for (int unit = 0; unit < textures; ++unit) {
    const auto slot = static_cast<uint32_t>(unit);
    desc.views[unit] = {shader_view_kind::texture, shader_stage::fragment, slot};
    desc.samplers[unit] = {true, slot};
    desc.texture_sampler_pairs[unit] = {true, shader_stage::fragment, slot, slot};
  }
  if (uniform_bytes > 0) desc.uniform_blocks[0] = {shader_stage::fragment, uniform_bytes, 0};
  return desc;
}

// Does nothing once the shader exists, so it can run before every pass. After a failure the handle
// stays empty and the next call tries again.
bool ensure_shader(kavo::system::shader& shader, const char* name, const glsl_program_desc* desc) {
  if (shader) return true;
  if (kavo::system::shader_resources::ptr == nullptr) {
    kavo::core::log()->error("{}: no shader pool", name);
    return false;
  }
  kavo::system::shader_desc request;
  request.name = name;
  request.sg_desc = desc;
  shader = kavo::system::shader_resources::ptr->new_shader(request);
  return static_cast<bool>(shader);
}

void release_shader(kavo::system::shader& shader) {
  if (shader && kavo::system::resource_system::ptr != nullptr) kavo::system::resource_system::ptr->release(shader);
  // Cleared even when the resource system is already gone, so no stale handle remains and
  // ensure_shader can create the shader anew.
  shader = {};
}

bool input_desc(texture input, const char* method, kavo::system::texture_desc& out) {
  return kavo::system::live_texture_desc(input, method, "input", out);
}

int32_t scaled_side(float side) {
  // Also false for NaN; the texture pool's keys hold sides below 16384, so nothing near the int limit
  // reaches a texture.
  if (!(side >= 1.0f)) return 0;
  // Drops the fraction, so 960.7 becomes 960. The cap comes before the cast because converting a
  // float beyond the int range is undefined; a side below 1 gives 0, which run_pass refuses.
  return side < 1.0e9f ? static_cast<int32_t>(side) : 1'000'000'000;
}

texture run_pass(kavo::system::shader shader, int32_t width, int32_t height, uint32_t format,
                 std::initializer_list<texture> inputs, const void* params, uint64_t params_size, const char* label,
                 const char* method) {
  // Refused before the pool is asked for a texture.
  if (width < 1 || height < 1) {
    kavo::core::log()->error("{}: empty output {}x{}", method, width, height);
    return {};
  }
  const texture output = kavo::system::take_intermediate(width, height, format);
  if (!output) {
    kavo::core::log()->error("{}: no output texture {}x{} of format {}", method, width, height, format);
    return {};
  }
  const texture first = inputs.size() > 0 ? *inputs.begin() : texture{};
  kavo::system::render_pass_desc pass =
      kavo::system::builtin_pass(output, shader, first, params, params_size, nullptr, label);
  int32_t slot = 0;
  for (const texture input : inputs) {
    // Binds each input to its position in the list, the slot numbering program_desc set up.
    pass.textures[slot] = {slot, input.id};
    ++slot;
  }
  pass.width = width;
  pass.height = height;
  kavo::system::render_pass(pass);
  return output;
}

}  // namespace kd::bridge
