#pragma once
// The frame that keep-alives resend. One per process, shared by every publisher in it and outliving
// them: a publisher created later starts by resending an earlier one's frame.
#include <cstdint>
#include <mutex>

#include "core/fbstring.h"
#include "network/wire/image_header.h"

namespace kavo::network {

struct keep_alive_cache {
  std::mutex lock;  // its own: the publishers' send locks do not cover each other
  image_header header;
  fbvector<uint8_t> payload;
  fbvector<uint8_t> audio;
  uint64_t counter = 0;  // frames offered since the process started
};

keep_alive_cache& process_keep_alive_cache();

// Offers one sent frame to the cache, which keeps the first frame of the process and then every 25th.
// Raises std::bad_alloc, with the cache unchanged, when the copy cannot be allocated.
void offer_to_keep_alive_cache(const image_header& header, const uint8_t* data, size_t size, const uint8_t* audio,
                               size_t audio_size);

}  // namespace kavo::network
