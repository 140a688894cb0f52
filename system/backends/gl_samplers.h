#pragma once
// Sampler objects made from a texture description: wraps, filters, level-of-detail clamps, anisotropy
// and the label. Integer formats sample with nearest filtering only (GL refuses anything else).
#include <cstdint>

#include "system/gpu/texture_desc.h"

namespace kavo::system {

// The GL sampler name, or 0 with a logged error without a context on this thread.
uint32_t create_sampler_backend(const texture_desc& desc);
// On a thread without a context the deletion is queued for the main thread.
void release_sampler_backend(uint32_t sampler);

}  // namespace kavo::system
