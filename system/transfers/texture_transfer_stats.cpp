#include "system/transfers/texture_transfer_stats.h"

#include "system/memory/memory_pool.h"
#include "system/resources/resource_system.h"
#include "system/transfers/texture_downloader.h"
#include "system/transfers/texture_uploader.h"

namespace kavo::system::statistics {

void get_texture_transfer_stats(texture_transfer_stats& out) {
  out = {};
  if (texture_downloader::ptr != nullptr) texture_downloader::ptr->get_stats(out);
  if (texture_uploader::ptr != nullptr) texture_uploader::ptr->get_stats(out);
  if (resource_system::ptr != nullptr) {
    out.textures = resource_system::ptr->live_texture_indices().size();
  }
  if (memory_pool::ptr != nullptr) out.memory_pool_grows = memory_pool::ptr->grow_count.load();
}

}  // namespace kavo::system::statistics
