/*
 * Two ways to copy a large buffer: a single string instruction, and a loop of 128-byte blocks
 * written past the caches. The block loop leaves both pointers just after the last whole block,
 * where an ordinary memcpy finishes the tail. Builds for other targets fall back to memcpy.
 */
#include "core/memory/streaming_copy.h"

#include <cstring>

#include "core/log/debug_assert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace kavo::core {
namespace {
constexpr uint64_t block_bytes = 128;
}  // namespace

void memcpy_movsd(void* dst, const void* src, uint64_t n) {
#if defined(__x86_64__)
  void* d = dst;
  const void* s = src;
  uint64_t count = n;
  // The instruction advances both pointers and counts down to zero, so it works on local copies
  // declared as read-write operands. The "memory" clobber tells the compiler that the buffers
  // change.
  asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
#else
  std::memcpy(dst, src, n);
#endif
}

void memcpy_sse2(void* dst, const void* src, uint64_t n) {
  // The aligned loads and streaming stores below fault on a misaligned address.
  KAVO_ABORT_UNLESS(((reinterpret_cast<uintptr_t>(dst) | reinterpret_cast<uintptr_t>(src)) & 15) == 0,
                   "memcpy_sse2 needs 16-byte aligned buffers");
  // For n = 300 this is 2 blocks, 256 bytes, with 44 left for the final memcpy.
  const uint64_t blocks = n / block_bytes;
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
#if defined(__SSE2__)
  for (uint64_t b = 0; b < blocks; ++b, d += block_bytes, s += block_bytes) {
    // Fetches the block two ahead; a prefetch beyond the buffer's end does not fault.
    _mm_prefetch(reinterpret_cast<const char*>(s + 256), _MM_HINT_NTA);
    _mm_prefetch(reinterpret_cast<const char*>(s + 320), _MM_HINT_NTA);
    const auto* in = reinterpret_cast<const __m128i*>(s);
    auto* out = reinterpret_cast<__m128i*>(d);
    const __m128i v0 = _mm_load_si128(in + 0), v1 = _mm_load_si128(in + 1);
    const __m128i v2 = _mm_load_si128(in + 2), v3 = _mm_load_si128(in + 3);
    const __m128i v4 = _mm_load_si128(in + 4), v5 = _mm_load_si128(in + 5);
    const __m128i v6 = _mm_load_si128(in + 6), v7 = _mm_load_si128(in + 7);
    _mm_stream_si128(out + 0, v0);
    _mm_stream_si128(out + 1, v1);
    _mm_stream_si128(out + 2, v2);
    _mm_stream_si128(out + 3, v3);
    _mm_stream_si128(out + 4, v4);
    _mm_stream_si128(out + 5, v5);
    _mm_stream_si128(out + 6, v6);
    _mm_stream_si128(out + 7, v7);
  }
  // Non-temporal stores are weakly ordered: without the fence a reader woken after this call (a join,
  // a flag) could still see old bytes.
  _mm_sfence();
#else
  std::memcpy(d, s, blocks * block_bytes);
  d += blocks * block_bytes;
  s += blocks * block_bytes;
#endif
  std::memcpy(d, s, n % block_bytes);
}

}  // namespace kavo::core
