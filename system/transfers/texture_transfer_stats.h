#pragma once
// Counts of both transfer threads and of the resource pools, for diagnostics.
#include <cstdint>

namespace kavo::system {

struct texture_transfer_stats {
  uint64_t download_free = 0;
  uint64_t download_pending = 0;
  uint64_t download_done = 0;  // read back, waiting to be delivered
  uint64_t upload_free = 0;
  uint64_t upload_pending = 0;
  uint64_t upload_done = 0;
  uint64_t upload_staging_bytes = 0;  // the uploader's pixel buffers, kept between uploads
  // Where the uploads' time goes, summed since the uploader started: the copy into the pixel buffer on
  // the pushing thread, and the texture's write with its wait for completion on the upload thread.
  uint64_t upload_copy_ns = 0;
  uint64_t upload_write_ns = 0;
  uint64_t uploads_written = 0;
  uint64_t pool_buckets = 0;
  uint64_t textures = 0;
  uint64_t fences = 0;
  uint64_t shaders = 0;
  uint64_t computes = 0;
  uint64_t compute_buffers = 0;
  uint64_t compute_groups = 0;
  uint64_t luts = 0;
  uint64_t memory_pool_grows = 0;
};

namespace statistics {
// Fills what exists: the transfer counts while the transfer threads exist, each pool's count of slots
// in use (under its lock) while its service does, the grow count while the memory pool does; the rest
// stays 0.
void get_texture_transfer_stats(texture_transfer_stats& out);
}  // namespace statistics

}  // namespace kavo::system
