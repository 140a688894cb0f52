#pragma once
// A byte span passed by value: initial texture data, memory-pool buffers and read-back results travel as
// ranges. A range owns nothing; who gives the bytes back is fixed by the function that handed it out.
#include <cstdint>

namespace kavo::system {

struct range {
  void* data = nullptr;
  uint64_t size = 0;
};

}  // namespace kavo::system
