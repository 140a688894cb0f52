#pragma once
// What holds the road's memory: the process's resident size and the buffers and textures the road
// keeps, read from the services that own them.
#include <cstdint>
#include <string>

namespace kd {
class MainView;
}

namespace bench_road {

// Resident bytes of this process (/proc/self/statm).
uint64_t resident_bytes();

struct road_holdings {
  uint64_t resident = 0;
  uint32_t receive_slots_in_use = 0;
  uint64_t queued_frames = 0;
  int32_t uploads_in_flight = 0;
  uint64_t pool_buffer_bytes = 0;  // the memory pool's buffers of 1 MiB or more, in use or free
  uint32_t pool_large_buffers = 0;
  uint64_t live_texture_bytes = 0;  // estimated, every live texture (the pooled ones included)
  uint64_t live_textures = 0;
  uint64_t pooled_texture_bytes = 0;  // the texture pool's own estimate of what it keeps
  uint64_t upload_staging_bytes = 0;  // the uploader's pixel buffers

  // "key=value ..." with `prefix` before each key.
  std::string line(const std::string& prefix) const;
};

// Main thread, while the GPU system runs.
road_holdings read_road_holdings(kd::MainView& view);

}  // namespace bench_road
