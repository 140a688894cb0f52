/*
 * Hands a pool reference on or back, emptying its holder first so that it is returned once.
 */
#include "KavoDisplayCommon/ndi/pooled_range.h"

#include <utility>

#include "system/memory/memory_pool.h"

namespace kd {

pooled_range& pooled_range::operator=(pooled_range&& other) noexcept {
  if (this != &other) {
    // Overwriting range_ without this would leak the reference held so far.
    reset();
    range_ = std::exchange(other.range_, {});
  }
  return *this;
}

void pooled_range::reset() {
  const kavo::system::range held = std::exchange(range_, {});
  if (held.data == nullptr) return;
  if (kavo::system::memory_pool::ptr != nullptr) kavo::system::memory_pool::ptr->give_back(held);
}

}  // namespace kd
