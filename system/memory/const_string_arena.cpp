/*
 * Hands out copies of C strings by advancing a position through the newest of a list of blocks. A
 * text that does not fit opens a larger block, while init_const_strings and release_const_strings
 * drop the whole list and with it every pointer handed out before.
 */
#include "system/memory/const_string_arena.h"

#include <cstring>
#include <memory>

#include "core/fbstring.h"
#include "core/log/logger.h"

namespace kavo::system {
namespace {

// Growing adds a block of the doubled capacity, so earlier copies keep their addresses.
struct const_string_arena {
  fbvector<std::unique_ptr<char[]>> blocks;
  uint32_t capacity = 0;  // of the newest block
  uint32_t position = 0;  // first free byte of the newest block
};

const_string_arena& arena() {
  static const_string_arena state;
  return state;
}

void add_block(const_string_arena& state, uint32_t capacity) {
  state.blocks.push_back(std::make_unique<char[]>(capacity));
  state.capacity = capacity;
  state.position = 0;
}

}  // namespace

void init_const_strings(uint32_t capacity) {
  auto& state = arena();
  state.blocks.clear();
  add_block(state, capacity > 0 ? capacity : const_string_default_capacity);
}

void release_const_strings() {
  auto& state = arena();
  state.blocks.clear();
  state.capacity = 0;
  state.position = 0;
}

const char* const_string_copy(const char* text) {
  if (text == nullptr) return nullptr;
  auto& state = arena();
  const uint64_t needed = std::strlen(text) + 1;
  // Makes copying work without init_const_strings, and again after a release.
  if (state.blocks.empty()) add_block(state, const_string_default_capacity);
  // `needed` is 64-bit, so the sum cannot wrap at 32 bits.
  if (state.position + needed > state.capacity) {
    kavo::core::log()->warn("const_string_copy: ran out of buffer, reallocating ({})", state.capacity);
    uint64_t capacity = state.capacity;
    // Doubles at least once: from 16 bytes, a text needing 40 goes through 32 to 64. The old
    // block's remaining bytes stay unused.
    do {
      capacity *= 2;
    } while (capacity < needed);
    add_block(state, static_cast<uint32_t>(capacity));
  }
  char* copy = state.blocks.back().get() + state.position;
  std::memcpy(copy, text, needed);
  state.position += static_cast<uint32_t>(needed);
  return copy;
}

}  // namespace kavo::system
