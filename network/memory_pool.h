#pragma once
// Receive buffers lent by the owner of a frame subscriber. All calls come from the subscriber's
// receive thread.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "network/wire/image_header.h"

namespace kavo::network {

// A received payload that the subscriber holds until `release(owner)` is called.
struct received_bytes {
  uint8_t* data = nullptr;
  size_t size = 0;
  void (*release)(void* owner) = nullptr;
  void* owner = nullptr;
};

class memory_pool {
 public:
  virtual ~memory_pool() = default;
  // Lends a buffer of at least `size` bytes (and, when audio_size is not 0, one of at least audio_size
  // bytes for the audio). Returns an id >= 0, or a negative id when nothing is free.
  virtual int request(uint8_t** data, size_t size, uint8_t** audio, size_t audio_size, bool flag) = 0;
  // As request, for a payload already received: `*data` is its bytes in the pool (null when the pool
  // refused them), and the audio buffer is lent as request lends it. The pool takes `payload` over
  // whatever it returns. This one copies the payload into a lent buffer and releases it; a pool that
  // can carry the received bytes themselves keeps them instead.
  virtual int adopt(received_bytes payload, uint8_t** data, uint8_t** audio, size_t audio_size, bool flag) {
    *data = nullptr;
    const int id = request(data, payload.size, audio, audio_size, flag);
    if (id >= 0 && *data != nullptr) std::memcpy(*data, payload.data, payload.size);
    if (payload.release != nullptr) payload.release(payload.owner);
    return id;
  }
  // The buffers of `id` hold a complete frame described by `header`. Also called with id -1 and a
  // rejected header while nothing has been delivered yet, so the owner can tell what the sender speaks.
  virtual void finalize(int id, const image_header& header) = 0;
  // The buffers of `id` come back without a frame.
  virtual void cancel(int id) = 0;
};

}  // namespace kavo::network
