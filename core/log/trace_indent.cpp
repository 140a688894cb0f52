/*
 * Builds the indentation, clamping the depth before the unsigned cast, where negatives turn huge.
 */
#include "core/log/trace_indent.h"

#include <algorithm>

namespace kavo::core {

fbstring DTrace::get_ident() {
  const int32_t depth = std::clamp<int32_t>(s_tab.load(), 0, 16);
  return fbstring(static_cast<size_t>(depth), ' ');
}

}  // namespace kavo::core
