#include "network/zmq/keep_alive_cache.h"

namespace kavo::network {

keep_alive_cache& process_keep_alive_cache() {
  static keep_alive_cache cache;
  return cache;
}

void offer_to_keep_alive_cache(const image_header& header, const uint8_t* data, size_t size, const uint8_t* audio,
                               size_t audio_size) {
  constexpr uint64_t refresh_every = 25;
  auto& cache = process_keep_alive_cache();
  std::lock_guard lock(cache.lock);
  if (cache.counter++ % refresh_every != 0) return;
  cache.payload.assign(data, data + size);
  cache.header.copy_from(header);
  if (audio != nullptr && audio_size != 0)
    cache.audio.assign(audio, audio + audio_size);
  else
    cache.audio.clear();
}

}  // namespace kavo::network
