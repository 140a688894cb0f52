#pragma once
// Extended-dynamic-range values of one screen. Displays here are SDR: every value is 1.0.
#include <cstdint>

namespace kavo {

struct edr_info {
  float max_potential = 1.0f;
  float max_reference = 1.0f;
  float max_current = 1.0f;
  int32_t screen_index = 0;
};

}  // namespace kavo
