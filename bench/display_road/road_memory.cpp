/*
 * Takes a snapshot of what the road holds, from /proc, the view, the memory pool, the resource
 * system and the texture pool, and prints it as key=value text. A service whose pointer is null
 * leaves its fields at zero. The sources are read one after another, so the figures of one
 * snapshot may lie slightly apart in time.
 */
#include "bench/display_road/road_memory.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "system/memory/memory_pool.h"
#include "system/resources/resource_system.h"
#include "system/resources/texture_pool.h"
#include "system/transfers/texture_transfer_stats.h"

namespace bench_road {

uint64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  // statm counts pages, so 1000 resident pages of 4096 bytes give 4,096,000; when the file can't
  // be read the result is 0.
  return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

std::string road_holdings::line(const std::string& prefix) const {
  std::ostringstream out;
  constexpr double mib = 1024.0 * 1024.0;
  out << prefix << "rss_mib=" << static_cast<double>(resident) / mib << " " << prefix
      << "receive_slots_in_use=" << receive_slots_in_use << " " << prefix << "queued=" << queued_frames << " " << prefix
      << "uploads_in_flight=" << uploads_in_flight << " " << prefix
      << "pool_buffers_mib=" << static_cast<double>(pool_buffer_bytes) / mib << " " << prefix
      << "pool_large_buffers=" << pool_large_buffers << " " << prefix
      << "textures_mib=" << static_cast<double>(live_texture_bytes) / mib << " " << prefix
      << "textures=" << live_textures << " " << prefix
      << "pooled_textures_mib=" << static_cast<double>(pooled_texture_bytes) / mib << " " << prefix
      << "upload_staging_mib=" << static_cast<double>(upload_staging_bytes) / mib;
  return out.str();
}

road_holdings read_road_holdings(kd::MainView& view) {
  road_holdings held;
  held.resident = resident_bytes();
  // Takes the pool to have 32 slots: with 29 free, 3 are in use.
  held.receive_slots_in_use = 32 - view.frame_pool.free_slots();
  held.queued_frames = view.queued_frames();
  held.uploads_in_flight = view.upload.uploads_in_flight.load();
  if (auto* pool = kavo::system::memory_pool::ptr) {
    std::lock_guard lock(pool->mutex);
    for (const auto& buffer : pool->buffers) {
      // Capacity, not size, decides, as it is what the buffer occupies even while it holds less
      // data.
      if (buffer.capacity() < (1u << 20)) continue;
      held.pool_buffer_bytes += buffer.capacity();
      ++held.pool_large_buffers;
    }
  }
  if (auto* resources = kavo::system::resource_system::ptr) {
    for (uint32_t index : resources->live_texture_indices()) {
      kavo::system::texture_desc desc;
      if (!resources->get_texture_desc(resources->handle_of(index), desc)) continue;
      // A depth of 0 counts as 1, so that a flat texture isn't multiplied down to nothing.
      held.live_texture_bytes +=
          kavo::system::texture_pool::calculate_texture_memory(desc) * static_cast<uint64_t>(std::max(desc.depth, 1));
      ++held.live_textures;
    }
  }
  if (auto* pool = kavo::system::texture_pool::ptr) held.pooled_texture_bytes = pool->total_bytes.load();
  kavo::system::texture_transfer_stats transfers;
  kavo::system::statistics::get_texture_transfer_stats(transfers);
  held.upload_staging_bytes = transfers.upload_staging_bytes;
  return held;
}

}  // namespace bench_road
