#pragma once
// Copies of texts that live as long as the GPU system (shader labels, pass names). Not synchronised:
// the main thread only.
#include <cstdint>

namespace kavo::system {

constexpr uint32_t const_string_default_capacity = 1'048'576;

void init_const_strings(uint32_t capacity);
// Frees every copy handed out.
void release_const_strings();

// A copy of `text` valid until release_const_strings. Never fails for lack of room: the arena grows
// (with a warning) without moving earlier copies. A null text gives null.
const char* const_string_copy(const char* text);

}  // namespace kavo::system
