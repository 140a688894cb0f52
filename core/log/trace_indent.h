#pragma once
#include <atomic>
#include <cstdint>

#include "core/fbstring.h"

namespace kavo::core {

// Indentation of nested trace output.
struct DTrace {
  static inline std::atomic<int32_t> s_tab{0};  // depth; nothing in the system changes it yet
  // As many spaces as the depth, at most 16; none for 0 or less.
  static fbstring get_ident();
};

}  // namespace kavo::core
