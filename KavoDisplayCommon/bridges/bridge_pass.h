#pragma once
// What the format bridges share: a program description on the system's full-screen vertex stage, the
// shader built on a bridge's first use, the checked look-up of an input, and the one render pass each
// bridge encodes into the current frame with an output from the texture pool. The output belongs to
// the caller, who releases it (back into the pool).
#include <cstdint>
#include <initializer_list>

#include "system/gpu/resource_id.h"
#include "system/gpu/texture_desc.h"
#include "system/shaders/glsl_program_desc.h"

namespace kd::bridge {

// The full-screen vertex stage and `fragment`, whose images are texture units 0 .. textures - 1 (each
// with its own sampler) and whose block `fs_params`, when uniform_bytes is above 0, is uniform block 0.
kavo::system::glsl_program_desc program_desc(const char* label, const char* fragment, int textures,
                                             uint32_t uniform_bytes);

// Builds `shader` when it is 0 (a held handle is kept as it is); false when there is no shader pool or
// the program does not build (the pool logs why).
bool ensure_shader(kavo::system::shader& shader, const char* name, const kavo::system::glsl_program_desc* desc);

// Gives a bridge's shader back when it holds one and sets it to 0; the bridge builds it again on its
// next use. Main thread, outside any pass that samples with it.
void release_shader(kavo::system::shader& shader);

// The input's description, copied under the texture-slot lock; false, with one log line naming
// `method`, for 0, a stale handle or no resource system.
bool input_desc(kavo::system::texture input, const char* method, kavo::system::texture_desc& out);

// One side of a scaled output, truncated toward zero; 0 for a negative or NaN product.
int32_t scaled_side(float side);

// Takes a pooled render target of width x height in `format` and encodes one pass into it: don't-care
// load, the inputs at texture slots 0, 1, ..., `params` as uniform block 0, the full-screen quad, the
// pass `label`. 0, logged, when a side is below 1 or no texture can be had.
kavo::system::texture run_pass(kavo::system::shader shader, int32_t width, int32_t height, uint32_t format,
                               std::initializer_list<kavo::system::texture> inputs, const void* params,
                               uint64_t params_size, const char* label, const char* method);

}  // namespace kd::bridge
