#pragma once
// What the ready-made passes share: the render_pass_desc every one of them starts from, the checked
// look-up of their textures' descriptions (a dead handle skips the pass with one log line), and the
// pooled intermediate of the two-pass filters.
#include "system/gpu/resource_id.h"
#include "system/gpu/texture_desc.h"
#include "system/passes/render_pass_desc.h"

namespace kavo::system {

// Don't-care load, clear colour opaque black, full-screen quad with its vertex attributes, triangle
// strip, no blending, depth or stencil; slot 0 = `input`, parameter block 0 = `params`.
render_pass_desc builtin_pass(texture destination, shader program, texture input, const void* params,
                              uint64_t params_size, gl_command_buffer* command_buffer, const char* name);

// The texture's description; false with "<method>: dead <role> texture {id}" logged otherwise.
bool live_texture_desc(texture t, const char* method, const char* role, texture_desc& out);

// The pass size: the description's own when it names both sides, else the destination's; false with
// "<method>: empty pass WxH" logged when a side is 0 or less.
bool pass_size(int32_t own_width, int32_t own_height, const texture_desc& destination, const char* method,
               const char* name, int32_t& width, int32_t& height);

// A render target of width x height in `pixel_format` with linear filters and clamped edges, from the
// texture pool when there is one (or made with the `pooled` flag); 0 when none could be had.
texture take_intermediate(int32_t width, int32_t height, uint32_t pixel_format);
// Back three frames late (to the pool, for a pooled texture), when the GPU is done with it.
void release_intermediate(texture t);

}  // namespace kavo::system
