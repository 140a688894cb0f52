#pragma once
// Warm buffers for the payload part of outgoing frames. A frame's payload is copied into one and handed
// to ZeroMQ without a second copy; the buffer comes back when ZeroMQ has written (or dropped) the
// message. Reusing the same memory frame after frame avoids faulting in fresh pages for every frame,
// which costs more than the copy itself.
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <zmq.hpp>

namespace kavo::network {

class send_buffer_pool : public std::enable_shared_from_this<send_buffer_pool> {
 public:
  // A message holding a copy of `data`. The message keeps the pool alive until ZeroMQ frees it. Raises
  // std::bad_alloc when the buffer cannot be had, also for a size beyond any frame part a subscriber
  // accepts.
  zmq::message_t copy_into_message(const uint8_t* data, size_t size);

  size_t idle_buffers() const;

 private:
  struct buffer {
    std::unique_ptr<uint8_t[]> bytes;
    size_t capacity = 0;
  };
  struct lease {
    std::shared_ptr<send_buffer_pool> pool;
    buffer held;
    // Published before ZeroMQ takes the message and read first when it frees it. ZeroMQ's own hand-over
    // between threads already orders the two, but through atomics the thread sanitizer cannot see in an
    // uninstrumented library; this pair makes the order visible to it.
    std::atomic<bool> published{false};
  };
  static void give_back(void* data, void* hint);
  buffer take(size_t size);

  static constexpr size_t max_idle = 8;  // enough for the frames in flight at a steady rate
  mutable std::mutex lock;
  std::vector<buffer> idle;
};

}  // namespace kavo::network
