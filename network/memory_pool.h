#pragma once
// Receive buffers lent by the owner of a frame subscriber. All three calls come from the subscriber's
// receive thread.
#include <cstddef>
#include <cstdint>

#include "network/wire/image_header.h"

namespace kavo::network {

class memory_pool {
 public:
  virtual ~memory_pool() = default;
  // Lends a buffer of at least `size` bytes (and, when audio_size is not 0, one of at least audio_size
  // bytes for the audio). Returns an id >= 0, or a negative id when nothing is free.
  virtual int request(uint8_t** data, size_t size, uint8_t** audio, size_t audio_size, bool flag) = 0;
  // The buffers of `id` hold a complete frame described by `header`. Also called with id -1 and a
  // rejected header while nothing has been delivered yet, so the owner can tell what the sender speaks.
  virtual void finalize(int id, const image_header& header) = 0;
  // The buffers of `id` come back without a frame.
  virtual void cancel(int id) = 0;
};

}  // namespace kavo::network
