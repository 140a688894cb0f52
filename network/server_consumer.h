#pragma once
// The frame sink that senders write frames into (an extension point: the frame publisher, and the
// do-nothing sink of hosts that get no publisher).
#include <cstddef>
#include <cstdint>

#include "core/fbstring.h"
#include "network/wire/image_header.h"

namespace kavo::network {

class server_consumer {
 public:
  virtual ~server_consumer() = default;
  virtual void send_data(const image_header& header, const uint8_t* data, size_t size) = 0;
  virtual void send_data(const image_header& header, const uint8_t* data, size_t size, const uint8_t* audio,
                         size_t audio_size) = 0;
  virtual void stop() = 0;
  virtual bool has_clients() = 0;
  virtual const image_header& get_cache_header() = 0;
  virtual const fbvector<uint8_t>& get_cache_data() = 0;
};

}  // namespace kavo::network
