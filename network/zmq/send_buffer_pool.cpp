#include "network/zmq/send_buffer_pool.h"

#include <cstring>
#include <new>

#include "network/wire/frame_limits.h"

namespace kavo::network {

send_buffer_pool::buffer send_buffer_pool::take(size_t size) {
  // No subscriber takes a part this large (its socket would drop the connection it came on): it is
  // refused as an allocation that failed, before a byte is copied.
  if (size > max_frame_part_bytes) throw std::bad_alloc();
  {
    std::lock_guard guard(lock);
    // Frames of one stream share their size; a buffer far larger than needed would pin memory.
    for (size_t i = 0; i < idle.size(); ++i) {
      if (idle[i].capacity >= size && idle[i].capacity <= 2 * size) {
        buffer found = std::move(idle[i]);
        idle.erase(idle.begin() + static_cast<std::ptrdiff_t>(i));
        return found;
      }
    }
  }
  // Default-initialised: the pages are touched once, by the copy.
  return {std::unique_ptr<uint8_t[]>(new uint8_t[size]), size};
}

zmq::message_t send_buffer_pool::copy_into_message(const uint8_t* data, size_t size) {
  auto held = std::make_unique<lease>();
  held->pool = shared_from_this();
  held->held = take(size);
  uint8_t* bytes = held->held.bytes.get();
  std::memcpy(bytes, data, size);
  zmq::message_t message(bytes, size, &send_buffer_pool::give_back, held.get());
  // Nothing of the lease is touched after this: from here on it belongs to the message.
  held->published.store(true, std::memory_order_release);
  held.release();
  return message;
}

void send_buffer_pool::give_back(void*, void* hint) {
  std::unique_ptr<lease> returned(static_cast<lease*>(hint));
  (void)returned->published.load(std::memory_order_acquire);
  send_buffer_pool& pool = *returned->pool;
  std::lock_guard guard(pool.lock);
  if (pool.idle.size() < max_idle) pool.idle.push_back(std::move(returned->held));
}

size_t send_buffer_pool::idle_buffers() const {
  std::lock_guard guard(lock);
  return idle.size();
}

}  // namespace kavo::network
