/*
 * Keeps unreferenced textures in buckets by shape key and hands them out again. release() files a
 * texture under its key, get_texture() pops the newest entry, and eviction, release_unused() and
 * shutdown give textures back through free_pooled(). Buckets hold handles, not slots, so each is
 * resolved again before use, and one that no longer resolves is dropped. Adding or erasing buckets
 * takes m_lock exclusively; work inside one bucket takes it shared plus that bucket's mutex. The
 * totals are atomic because threads holding different bucket mutexes change them together.
 */
#include "system/resources/texture_pool.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "core/log/logger.h"
#include "system/gpu/render_system.h"
#include "system/resources/resource_system.h"

namespace kavo::system {

texture_pool* texture_pool::ptr = nullptr;

namespace {


// Every subtraction of the pool stops at 0: a stale entry's share is an estimate and must not wrap.
void subtract_saturating(std::atomic<uint64_t>& value, uint64_t amount) {
  uint64_t seen = value.load();
  // A failed exchange reloads `seen`, so the result is worked out again from the current value; 5
  // minus 8 stores 0.
  while (!value.compare_exchange_weak(seen, seen > amount ? seen - amount : 0)) {
  }
}

uint64_t minus_saturating(uint64_t value, uint64_t amount) { return value > amount ? value - amount : 0; }

}  // namespace

texture_pool::texture_pool() { m_buckets.max_load_factor(1.0f); }

texture_pool::~texture_pool() = default;

uint64_t texture_pool::get_texture_bits(const texture_desc& desc) {
  const auto bits = [](int64_t value, uint64_t mask) { return static_cast<uint64_t>(value) & mask; };
  // Each field is masked before it is shifted, so a large value cannot spill into its neighbour. A
  // width of 16,640 is cut to 256 and shares the key of a 256 wide texture.
  return bits(desc.render_target ? 1 : 0, 0x1) | bits(desc.num_mipmaps, 0xF) << 1 |
         bits(desc.pixel_format, 0x7F) << 5 | bits(desc.height, 0x3FFF) << 12 | bits(desc.width, 0x3FFF) << 26;
}

uint64_t texture_pool::calculate_texture_memory(const texture_desc& desc) {
  uint64_t pixel_bytes = 4;
  switch (desc.pixel_format) {
    case texture::R8: pixel_bytes = 1; break;
    case texture::R16F: pixel_bytes = 2; break;
    case texture::RGBA16F: pixel_bytes = 8; break;
    case texture::RGBA32F: pixel_bytes = 16; break;
    default: break;
  }
  const auto width = static_cast<uint64_t>(std::max(desc.width, 0));
  const auto height = static_cast<uint64_t>(std::max(desc.height, 0));
  // Multiplied in 64 bits: 1,024 x 512 in RGBA16F gives 4,194,304. Mip levels are not counted, and
  // a negative side counts as 0.
  return width * height * pixel_bytes;
}

texture_pool::pool_bucket* texture_pool::find_bucket(uint64_t key) {
  auto found = m_buckets.find(key);
  return found != m_buckets.end() ? found->second.get() : nullptr;
}

// The caller holds the bucket's mutex and has already taken the entry out.
void texture_pool::account_removal(pool_bucket& bucket, uint64_t bytes) {
  bucket.bytes = minus_saturating(bucket.bytes, bytes);
  subtract_saturating(total_bytes, bytes);
  subtract_saturating(total_count, 1);
}

void texture_pool::free_pooled(texture t) {
  resource_system* resources = resource_system::ptr;
  if (resources == nullptr) return;
  // Callers hold a bucket mutex here. With the flag still set, the last release would lead back
  // into release(), which locks the same bucket.
  resources->clear_pooled_flag(t);
  resources->release(t);
}

texture texture_pool::get_texture(uint64_t key) {
  resource_system* resources = resource_system::ptr;
  if (resources == nullptr) return {};
  std::shared_lock map_lock(m_lock);
  pool_bucket* bucket = find_bucket(key);
  if (bucket == nullptr) return {};
  std::lock_guard bucket_lock(bucket->mutex);
  while (!bucket->entries.empty()) {
    // Counted before the pop, so that the average includes the stale entry: 12 bytes over 3
    // entries removes 4.
    const size_t entries_before = bucket->entries.size();
    const texture candidate = bucket->entries.back().handle;
    bucket->entries.pop_back();
    texture_data* slot = resources->resolve(candidate);
    if (slot == nullptr) {
      // Freed behind the pool's back: its own size is unknown, so it takes the bucket's average.
      account_removal(*bucket, bucket->bytes / entries_before);
      continue;
    }
    account_removal(*bucket, calculate_texture_memory(slot->desc));
    // A pooled texture waits with a count of 0; this 1 is the reference the caller receives.
    slot->ref_count.exchange(1);
    return candidate;
  }
  // The emptied bucket stays in the map, since erasing it needs the exclusive lock;
  // release_unused() does that.
  return {};
}

texture texture_pool::get_texture(texture_desc desc) {
  if (const texture pooled = get_texture(get_texture_bits(desc))) return pooled;
  if (resource_system::ptr == nullptr) return {};
  // Set only for a new texture, so that its last release brings it here. Flags are not part of the
  // key, and a pooled texture is returned above without `desc` being applied to it.
  desc.flags |= texture_flag_pooled;
  return resource_system::ptr->new_texture(desc);
}

// The answer can be out of date once the locks are dropped, so a caller must still expect an empty
// handle from get_texture(key).
bool texture_pool::has_texture(uint64_t key) {
  std::shared_lock map_lock(m_lock);
  pool_bucket* bucket = find_bucket(key);
  if (bucket == nullptr) return false;
  std::lock_guard bucket_lock(bucket->mutex);
  return !bucket->entries.empty();
}

void texture_pool::release(texture t) {
  resource_system* resources = resource_system::ptr;
  if (!t || resources == nullptr) return;
  texture_data* slot = resources->resolve(t);
  if (slot == nullptr) return;
  // A count other than 0 means somebody holds the texture; pooling it would give it to a second
  // user.
  if ((slot->desc.flags & texture_flag_pooled) == 0 || slot->ref_count.load() != 0) return;
  const uint64_t key = get_texture_bits(slot->desc);
  // Stamped before the entry becomes visible, because release_unused() judges the age of an entry
  // as soon as it finds it.
  slot->last_release_frame = current_render_frame();
  const uint64_t bytes = calculate_texture_memory(slot->desc);

  // Must run before this thread takes m_lock, which the eviction locks itself and which is not
  // recursive. The texture is pooled whatever the eviction achieved.
  if (total_bytes.load() + bytes > max_bytes || total_count.load() >= max_count) evict_lru_textures_if_needed();

  // The bucket is used under the shared lock: only the exclusive lock erases buckets, so it cannot go
  // between finding it and locking it.
  for (;;) {
    {
      std::shared_lock map_lock(m_lock);
      if (pool_bucket* bucket = find_bucket(key)) {
        std::lock_guard bucket_lock(bucket->mutex);
        const bool present = std::any_of(bucket->entries.begin(), bucket->entries.end(),
                                         [t](const texture_pool_entry& entry) { return entry.handle == t; });
        // A second entry would hand one texture to two callers and count its bytes twice.
        if (present) return;
        bucket->bytes += bytes;
        total_bytes.fetch_add(bytes);
        total_count.fetch_add(1);
        bucket->entries.push_back({t});
        return;
      }
    }
    std::unique_lock map_lock(m_lock);
    // Another thread may have added the bucket between the two locks, hence the second lookup. The
    // entry itself is added on the next turn of the loop, which also copes with the bucket being
    // erased meanwhile.
    if (find_bucket(key) == nullptr) m_buckets.emplace(key, std::make_unique<pool_bucket>());
  }
}

void texture_pool::evict_lru_textures_if_needed() {
  const auto over_limits = [this] { return total_bytes.load() > max_bytes || total_count.load() > max_count; };
  if (!over_limits()) return;
  resource_system* resources = resource_system::ptr;
  if (resources == nullptr) return;

  fbvector<std::pair<uint64_t, uint64_t>> snapshot;  // (bucket bytes, key)
  {
    std::shared_lock map_lock(m_lock);
    for (auto& [key, bucket] : m_buckets) {
      std::lock_guard bucket_lock(bucket->mutex);
      if (!bucket->entries.empty()) snapshot.emplace_back(bucket->bytes, key);
    }
  }
  // Largest bucket first; equal sizes fall back to the larger key. The figures may be outdated by
  // now, so the loop below looks up each bucket again.
  std::sort(snapshot.begin(), snapshot.end(), std::greater<>());

  for (const auto& [bytes, key] : snapshot) {
    if (!over_limits()) break;
    std::shared_lock map_lock(m_lock);
    pool_bucket* bucket = find_bucket(key);
    if (bucket == nullptr) continue;
    std::lock_guard bucket_lock(bucket->mutex);
    if (bucket->entries.empty()) continue;
    const size_t entries_before = bucket->entries.size();
    const texture victim = bucket->entries.back().handle;
    bucket->entries.pop_back();
    texture_data* slot = resources->resolve(victim);
    uint64_t removed = 0;
    if (slot != nullptr) {
      // Measured before the texture is freed, since its slot may be reset afterwards.
      removed = calculate_texture_memory(slot->desc);
      free_pooled(victim);
    } else {
      removed = bucket->bytes / entries_before;
    }
    account_removal(*bucket, removed);
  }
}

void texture_pool::release_unused(uint64_t frames, int max) {
  resource_system* resources = resource_system::ptr;
  if (resources == nullptr) return;
  const uint64_t frame = current_render_frame();
  int freed = 0;
  fbvector<uint64_t> emptied;
  {
    std::shared_lock map_lock(m_lock);
    for (auto& [key, bucket] : m_buckets) {
      std::lock_guard bucket_lock(bucket->mutex);
      auto& entries = bucket->entries;
      for (size_t at = 0; at < entries.size();) {
        const texture candidate = entries[at].handle;
        texture_data* slot = resources->resolve(candidate);
        if (slot == nullptr) {
          // Taken before the erase, so the divisor includes the stale entry and is at least 1.
          const uint64_t share = bucket->bytes / entries.size();
          entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(at));
          account_removal(*bucket, share);
          // `at` stays put because the erase moved the next entry into this position.
          continue;
        }
        // With `frames` 60, a texture pooled in frame 100 goes from frame 161 on. Adding on the
        // left avoids an unsigned subtraction that could wrap.
        if (slot->last_release_frame + frames < frame) {
          // Ends this bucket only. Later buckets are still visited, up to their first expired
          // texture; stale entries do not count towards `max`.
          if (max > 0 && freed >= max) break;
          const uint64_t bytes = calculate_texture_memory(slot->desc);
          entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(at));
          free_pooled(candidate);
          account_removal(*bucket, bytes);
          ++freed;
          continue;
        }
        ++at;
      }
      if (entries.empty()) emptied.push_back(key);
    }
  }
  if (emptied.empty()) return;
  // A shared lock cannot be upgraded, so it was dropped first. In between, a bucket may have been
  // refilled or erased, which is why each key is checked again.
  std::unique_lock map_lock(m_lock);
  for (uint64_t key : emptied) {
    auto found = m_buckets.find(key);
    if (found == m_buckets.end()) continue;
    bool empty = false;
    {
      std::lock_guard bucket_lock(found->second->mutex);
      empty = found->second->entries.empty();
    }
    // The guard's scope has ended by now, as erasing the bucket destroys its mutex.
    if (empty) m_buckets.erase(found);
  }
}

texture texture_pool::get_texture_async(texture_desc desc) { return get_texture(desc); }

uint64_t texture_pool::bucket_count() {
  std::shared_lock map_lock(m_lock);
  uint64_t count = 0;
  for (auto& [key, bucket] : m_buckets) {
    std::lock_guard bucket_lock(bucket->mutex);
    // Emptied buckets can linger in the map, so its size would count too many.
    count += bucket->entries.empty() ? 0 : 1;
  }
  return count;
}

void texture_pool::release() {
  resource_system* resources = resource_system::ptr;
  std::unique_lock map_lock(m_lock);
  for (auto& [key, bucket] : m_buckets) {
    std::lock_guard bucket_lock(bucket->mutex);
    for (const auto& entry : bucket->entries) {
      if (resources != nullptr && resources->resolve(entry.handle) != nullptr) free_pooled(entry.handle);
    }
    bucket->entries.clear();
    bucket->bytes = 0;
  }
  m_buckets.clear();
  // Set outright rather than subtracted, which also clears any drift left by averaged removals.
  total_bytes.store(0);
  total_count.store(0);
}

}  // namespace kavo::system
