#pragma once
// Textures released by their users wait here, so that a later request of the same shape gets an
// existing texture instead of a new allocation. A texture takes part when its description has the
// `pooled` flag: get_texture hands such textures out, and the resource system puts them back here on
// their last release. The pool bounds itself by an estimated size and a count, and frees textures that
// have not been asked for during a number of frames.
//
// Lock order, always in this direction: `lock` -> a bucket's mutex -> the resource system's
// texture-slot mutex (held only while a handle is resolved).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "core/fbstring.h"
#include "system/gpu/resource_id.h"
#include "system/gpu/texture_desc.h"

namespace kavo::system {

class texture_pool {
 public:
  static texture_pool* ptr;

  static constexpr uint64_t max_bytes = 1'073'741'824;  // estimated bytes
  static constexpr uint64_t max_count = 1'024;

  struct texture_pool_entry {
    texture handle;
  };
  struct pool_bucket {
    fbvector<texture_pool_entry> entries;  // oldest first
    std::mutex mutex;                      // over entries and bytes
    uint64_t bytes = 0;
  };

  texture_pool();
  ~texture_pool();
  texture_pool(const texture_pool&) = delete;
  texture_pool& operator=(const texture_pool&) = delete;

  // A pooled texture of that key with its count set to 1, or 0 when the pool has none.
  texture get_texture(uint64_t key);
  // By key, else a new texture with the `pooled` flag set. The caller owns one reference either way.
  texture get_texture(texture_desc desc);
  // The uploader's acquisition step as a call of its own: the same as get_texture(desc); 0 when neither
  // the pool nor the resource system gives a texture.
  texture get_texture_async(texture_desc desc);
  bool has_texture(uint64_t key);

  // The key: render target (bit 0), mip count & 0xF (bits 1-4), pixel format & 0x7F (5-11), height &
  // 0x3FFF (12-25), width & 0x3FFF (26-39). Type, depth, sample count, filters, wraps, anisotropy,
  // level-of-detail clamps, double buffering, depth-stencil, label and surface are deliberately left
  // out: a request may receive a pooled texture that differs in any of them (a 3D texture of another
  // depth among them; the resource system's update re-creates such a texture rather than write past
  // its slices). Sizes of 16,384 or more wrap.
  static uint64_t get_texture_bits(const texture_desc& desc);
  // Keys that hold at least one pooled texture, under the pool's lock.
  uint64_t bucket_count();
  // width x height x a coarse bytes-per-pixel (1 for R8, 2 for R16F, 8 for RGBA16F, 16 for RGBA32F,
  // 4 for every other format); depth ignored.
  static uint64_t calculate_texture_memory(const texture_desc& desc);

  // Called by the resource system only, for a texture whose last reference was just released.
  void release(texture t);
  // Frees textures pooled more than `frames` frames ago, at most `max` per call when `max` > 0.
  void release_unused(uint64_t frames, int max);
  // Shutdown: frees every pooled texture and empties the pool.
  void release();

  std::atomic<uint64_t> total_bytes{0};
  std::atomic<uint64_t> total_count{0};

 private:
  pool_bucket* find_bucket(uint64_t key);  // under `lock` shared by the caller
  pool_bucket* get_or_create_bucket(uint64_t key);
  void evict_lru_textures_if_needed();
  // Frees a pooled texture that the pool is dropping (the `pooled` flag is cleared first, so the
  // resource system frees it instead of handing it back).
  void free_pooled(texture t);
  // One entry left the bucket: its estimated bytes (or, for a stale entry, the bucket's average).
  void account_removal(pool_bucket& bucket, uint64_t bytes);

  std::shared_mutex m_lock;
  std::unordered_map<uint64_t, std::unique_ptr<pool_bucket>> m_buckets;
};

}  // namespace kavo::system
