#pragma once
// One reference on a range of the memory pool (kavo::system::memory_pool), given back when the owner
// lets go of it. A frame's CPU buffer travels from the read-back through the NDI queue to the video
// thread; whichever path the frame takes (sent, dropped at the bound, pushed after stop, left queued at
// stop), destroying or resetting its owner gives the buffer back exactly once.
#include "system/range.h"

namespace kd {

class pooled_range {
 public:
  pooled_range() = default;
  // Takes over one reference the caller holds (from memory_pool::alloc, or one added with add_ref).
  explicit pooled_range(kavo::system::range taken) : range_(taken) {}
  ~pooled_range() { reset(); }

  pooled_range(pooled_range&& other) noexcept : range_(other.range_) { other.range_ = {}; }
  pooled_range& operator=(pooled_range&& other) noexcept;
  pooled_range(const pooled_range&) = delete;
  pooled_range& operator=(const pooled_range&) = delete;

  // Gives the reference back to memory_pool::ptr (the last reference returns the buffer to the pool or
  // frees a heap block). Without a pool the range is only forgotten: the pool that lent it is gone.
  void reset();

  void* data() const { return range_.data; }
  uint64_t size() const { return range_.size; }
  bool empty() const { return range_.data == nullptr; }

 private:
  kavo::system::range range_;
};

}  // namespace kd
