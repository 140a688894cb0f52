#pragma once
// Copies for large buffers such as video frames. Destination first; the buffers never overlap.
#include <cstdint>

namespace kavo::core {

// One string move of all `n` bytes.
void memcpy_movsd(void* dst, const void* src, uint64_t n);

// Copies all `n` bytes: whole 128-byte blocks with non-temporal stores that bypass the caches (the
// copying thread does not read the frame again), the rest with an ordinary copy, then a store fence so
// the bytes are visible to other threads when the call returns. Both pointers must be 16-byte aligned
// (asserted).
void memcpy_sse2(void* dst, const void* src, uint64_t n);

}  // namespace kavo::core
