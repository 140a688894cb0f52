#pragma once
#include <cstdint>

namespace kavo::core::utils {

// "1.50 GB" and the like, in the formatting ring (valid for the next 1023 ring calls). Units are powers
// of 1024; up to 1024 itself the count stays in bytes.
const char* human_size(uint64_t bytes);

}  // namespace kavo::core::utils
