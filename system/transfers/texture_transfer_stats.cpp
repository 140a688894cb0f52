/*
 * Takes one diagnostic snapshot by asking each service that exists at the moment for its own
 * counts and writing them into the caller's struct. The values are read one after another with no
 * common lock, so they need not describe the same instant.
 */
#include "system/transfers/texture_transfer_stats.h"

#include "system/compute/compute_resources.h"
#include "system/luts/lut_resources.h"
#include "system/memory/memory_pool.h"
#include "system/resources/resource_system.h"
#include "system/resources/texture_pool.h"
#include "system/shaders/shader_resources.h"
#include "system/transfers/texture_downloader.h"
#include "system/transfers/texture_uploader.h"

namespace kavo::system::statistics {

void get_texture_transfer_stats(texture_transfer_stats& out) {
  // Clearing first makes an absent service read as 0: the uploader's get_stats, for one, assigns
  // only its own fields, so numbers from an earlier call with the same struct would survive.
  out = {};
  if (texture_downloader::ptr != nullptr) texture_downloader::ptr->get_stats(out);
  if (texture_uploader::ptr != nullptr) texture_uploader::ptr->get_stats(out);
  if (texture_pool::ptr != nullptr) out.pool_buckets = texture_pool::ptr->bucket_count();
  if (resource_system::ptr != nullptr) {
    out.textures = resource_system::ptr->live_texture_count();
    out.fences = resource_system::ptr->live_fence_count();
  }
  if (shader_resources::ptr != nullptr) {
    out.shaders = shader_resources::ptr->live_shaders();
    out.computes = shader_resources::ptr->live_computes();
  }
  if (compute_resources::ptr != nullptr) {
    out.compute_buffers = compute_resources::ptr->live_compute_buffers();
    out.compute_groups = compute_resources::ptr->live_compute_groups();
  }
  if (lut_resources::ptr != nullptr) out.luts = lut_resources::ptr->live_luts();
  if (memory_pool::ptr != nullptr) out.memory_pool_grows = memory_pool::ptr->grow_count.load();
}

}  // namespace kavo::system::statistics
