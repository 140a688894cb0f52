#pragma once
// Frame-sized copies split among up to four short-lived worker threads, whose futures go into the
// core pool g_tp; the calling thread waits until every byte has arrived.
#include <cstdint>

namespace kavo::core::utils {

// An ordinary copy of all `n` bytes. Below 3 MiB, or when fewer than two threads are allowed or
// present, it runs on the calling thread; otherwise min(threads, hardware threads, 4) workers
// ("memcpy_mt::worker") each copy one part.
void memcpy_mt(void* dst, const void* src, uint64_t n, uint32_t threads);

// memcpy_sse2 split among min(threads, 4) workers ("memcpy_mt_sse2::worker"); 0 or 1 copies on the
// calling thread. Parts start at multiples of 128 bytes so every worker keeps the 16-byte alignment
// and whole blocks; all `n` bytes arrive. Both pointers must be 16-byte aligned (asserted).
void memcpy_mt_sse2(void* dst, const void* src, uint64_t n, uint32_t threads);

}  // namespace kavo::core::utils
