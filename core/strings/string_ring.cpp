#include "core/strings/string_ring.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace kavo::core::string_utils {
namespace {
// 1025 slots: the mask below hands out only the first 1024, so the last one is never given to a caller.
// It is a margin behind the final slot: a caller that writes past its slot's end lands there instead
// of in the data that follows the buffer.
char string_buffer[(ring_slot_count + 1) * ring_slot_bytes];
std::atomic<uint32_t> string_idx{0};
}  // namespace

char* next_ring_slot() {
  // Masking keeps the rotation intact when the counter wraps at 2^32 (1024 * 1024 divides 2^32).
  const uint32_t offset = string_idx.fetch_add(ring_slot_bytes, std::memory_order_relaxed) & 0xFFFFFu;
  return string_buffer + offset;
}

const char* string_fmt(const char* format, ...) {
  char* slot = next_ring_slot();
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(slot, ring_slot_bytes, format, args);
  va_end(args);
  if (written < 0) slot[0] = '\0';
  return slot;
}

}  // namespace kavo::core::string_utils
