#pragma once
// The formatting ring: short texts formatted without allocation into one process-wide ring of 1024 slots
// of 1024 bytes. A returned text stays intact for the next 1023 ring calls from any thread; callers copy
// what they keep.
#include <cstddef>

#include <fmt/format.h>

namespace kavo::core::string_utils {

inline constexpr size_t ring_slot_bytes = 1024;
inline constexpr size_t ring_slot_count = 1024;

// The next slot of the ring (one atomic addition).
char* next_ring_slot();

// printf style; output beyond 1023 characters is cut; a formatting error leaves an empty text.
const char* string_fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// fmt style; at most 1023 characters.
template <class... Args>
const char* string_format_to(fmt::format_string<Args...> format, Args&&... args) {
  char* slot = next_ring_slot();
  const auto result = fmt::format_to_n(slot, ring_slot_bytes - 1, format, std::forward<Args>(args)...);
  slot[result.size < ring_slot_bytes - 1 ? result.size : ring_slot_bytes - 1] = '\0';
  return slot;
}

}  // namespace kavo::core::string_utils
