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
  const bool with_audio = audio != nullptr && audio_size != 0;
  // Room for both copies is made before anything changes: when it cannot be allocated, the cache keeps
  // the whole earlier frame rather than the header of one frame with the payload of another.
  cache.payload.reserve(size);
  if (with_audio) cache.audio.reserve(audio_size);
  cache.payload.assign(data, data + size);
  if (with_audio)
    cache.audio.assign(audio, audio + audio_size);
  else
    cache.audio.clear();
  cache.header.copy_from(header);
}

}  // namespace kavo::network
