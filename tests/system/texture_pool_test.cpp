// The texture pool on a backend without a GPU: its key, its size estimate, the limits and eviction
// order, ageing by frames with a per-call cap, and entries whose texture was freed behind its back.
#include <gtest/gtest.h>

#include <vector>

#include "system/resources/resource_system.h"
#include "system/resources/texture_pool.h"
#include "tests/system/stub_texture_services.h"

namespace {
using namespace kavo::system;
using kavo::test::small_desc;

// Exercises the pool through the resource system that feeds it. A texture obtained from the pool
// carries a pooled flag, so its last release parks it in a bucket chosen by a packed key instead
// of freeing it, and a later request with the same key takes it out again. The pool's count and
// byte total cover parked textures, not ones in use. Tests set the stub renderer's frame number by
// hand to age entries, and use texture validity to tell parked textures from freed ones.
class texture_pool_test : public testing::Test {
 protected:
  // Has to stay the first member, because the two references below are initialised from it.
  kavo::test::stub_texture_services services;
  resource_system& resources = *services.resources;
  texture_pool& pool = *services.pool;

  // A pooled texture of `desc`, given back to the pool at once.
  texture pool_one(const texture_desc& desc) {
    const texture t = pool.get_texture(desc);
    resources.release(t);
    return t;
  }
  // `count` pooled textures of `desc`, all held at once and then given back: `count` pool entries.
  std::vector<texture> pool_many(const texture_desc& desc, int count) {
    std::vector<texture> textures;
    // Holding them all before the first release forces a separate texture for each. They are
    // released in creation order, so the last element is the newest pool entry.
    for (int i = 0; i < count; ++i) textures.push_back(pool.get_texture(desc));
    for (texture t : textures) resources.release(t);
    return textures;
  }
};

TEST(texture_pool_key, ignores_type_depth_wraps_and_filters_but_not_size_format_mips_or_render_target) {
  const texture_desc base = small_desc(1920, 1080, texture::RGB10A2);
  const uint64_t key = texture_pool::get_texture_bits(base);
  // Width sits from bit 26, height from bit 12, the format number 27 from bit 5 and the mip count
  // of 1 from bit 1.
  EXPECT_EQ(key, (uint64_t(1920) << 26) | (uint64_t(1080) << 12) | (uint64_t(27) << 5) | (1u << 1));
  texture_desc same = base;
  same.type = 1;
  same.depth = 64;
  same.wrap_u = 3;
  same.min_filter = 0;
  // Buffering is left out of the key as well, so a pooled texture can differ in it from the
  // description asked for.
  same.double_buffered = false;
  EXPECT_EQ(texture_pool::get_texture_bits(same), key);
  texture_desc other = base;
  other.render_target = true;
  EXPECT_NE(texture_pool::get_texture_bits(other), key);
  // Starts again from the base so that each comparison differs in one field.
  other = base;
  other.num_mipmaps = 2;
  EXPECT_NE(texture_pool::get_texture_bits(other), key);
  other = base;
  // 16384 is 2^14, one past the 14 bits between the height and width positions, so 18304 wraps to
  // 1920 and yields the same key.
  other.width = 1920 + 16384;
  EXPECT_EQ(texture_pool::get_texture_bits(other), key) << "sizes of 16,384 or more wrap";
}

TEST(texture_pool_estimate, counts_coarse_bytes_per_pixel_and_ignores_depth) {
  struct row {
    uint32_t format;
    uint64_t bytes;
  };
  // A 1920 x 1080 image has 2,073,600 pixels, so these rows stand for 4, 8, 1, 4, 2 and 16 bytes a
  // pixel. R16 is counted at 4 while R16F is counted at 2.
  for (const row& r : {row{texture::RGB10A2, 8'294'400}, row{texture::RGBA16F, 16'588'800},
                       row{texture::R8, 2'073'600}, row{texture::R16, 8'294'400}, row{texture::R16F, 4'147'200},
                       row{texture::RGBA32F, 33'177'600}}) {
    texture_desc desc = small_desc(1920, 1080, r.format);
    desc.depth = 3;
    EXPECT_EQ(texture_pool::calculate_texture_memory(desc), r.bytes) << r.format;
  }
}

TEST_F(texture_pool_test, a_texture_pooled_from_one_description_is_handed_out_for_another_of_the_same_key) {
  texture_desc first = small_desc(16, 16);
  first.wrap_u = 0;
  const texture pooled = pool_one(first);
  EXPECT_EQ(pool.total_count.load(), 1u);
  texture_desc second = small_desc(16, 16);
  second.type = 1;
  second.depth = 4;
  // The caller gets the texture made from the first description, so its type, depth and wrap modes
  // need not be the ones requested.
  EXPECT_EQ(pool.get_texture(second), pooled);
  EXPECT_EQ(pool.total_count.load(), 0u);
  resources.release(pooled);
  resources.release(pooled);  // already back in the pool: ignored
  EXPECT_EQ(pool.total_count.load(), 1u);
  // Looking up by key alone reports a miss with an empty texture and creates nothing.
  EXPECT_EQ(pool.get_texture(texture_pool::get_texture_bits(small_desc(32, 32))), texture{});
}

TEST_F(texture_pool_test, get_texture_async_hands_out_a_pooled_texture_or_makes_a_pooled_one) {
  const texture pooled = pool_one(small_desc(16, 16));
  EXPECT_EQ(pool.get_texture_async(small_desc(16, 16)), pooled);
  const texture made = pool.get_texture_async(small_desc(24, 16));
  ASSERT_TRUE(made);
  texture_desc stored;
  ASSERT_TRUE(resources.get_texture_desc(made, stored));
  EXPECT_NE(stored.flags & texture_flag_pooled, 0u) << "it goes to the pool on its last release";
  resources.release(made);
  // The first texture is still held, so this count is the newly made one coming back.
  EXPECT_EQ(pool.total_count.load(), 1u);
  services.backend.fail_creation = true;
  // No 40 x 16 texture is pooled, so the call has to try creating one and returns an empty texture
  // when that fails.
  EXPECT_FALSE(pool.get_texture_async(small_desc(40, 16))) << "neither the pool nor a new texture";
  resources.release(pooled);
}

TEST_F(texture_pool_test, the_1025th_texture_is_kept_and_the_1026th_evicts_one_first) {
  // Every pair of sizes is different, from 1 x 1 up to 25 x 6 for i = 1024, so no call can reuse
  // an earlier entry.
  for (int i = 0; i < 1025; ++i) pool_one(small_desc(1 + i % 200, 1 + i / 200));
  EXPECT_EQ(pool.total_count.load(), 1025u);
  EXPECT_EQ(resources.get_texture_memory_diagnostics().texture_count, 1025u);
  pool_one(small_desc(300, 300));
  // The pool now held 1025, over its limit, so one entry went before this one was added: 1025 - 1
  // + 1.
  EXPECT_EQ(pool.total_count.load(), 1025u);
  EXPECT_EQ(resources.get_texture_memory_diagnostics().texture_count, 1025u);
}

TEST_F(texture_pool_test, eviction_over_the_byte_limit_takes_the_newest_texture_of_the_largest_bucket) {
  // 64 MiB and 32 MiB textures (RGBA32F counts 16 bytes a pixel).
  const texture_desc big = small_desc(2048, 2048, texture::RGBA32F);
  // The two medium descriptions have equal byte sizes but different keys, so they fill separate
  // buckets of 256 MiB, each smaller than the 512 MiB of the big ones.
  const texture_desc medium_a = small_desc(2048, 1024, texture::RGBA32F);
  const texture_desc medium_b = small_desc(1024, 2048, texture::RGBA32F);
  const std::vector<texture> bigs = pool_many(big, 8);  // 512 MiB
  pool_many(medium_a, 8);                              // 256 MiB
  pool_many(medium_b, 8);                              // 256 MiB: exactly 1 GiB
  EXPECT_EQ(pool.total_bytes.load(), texture_pool::max_bytes);
  // Limits are checked before a texture is added: this one only takes the pool over them.
  const texture_desc small = small_desc(512, 512, texture::RGBA32F);  // 4 MiB
  const std::vector<texture> first = pool_many(small, 1);
  // The pool stood exactly at its limit when the small texture came in, which does not count as
  // over, so nothing was evicted.
  EXPECT_TRUE(resources.texture_is_valid(bigs.back()));
  EXPECT_EQ(pool.total_bytes.load(), texture_pool::max_bytes + 4ull * 1024 * 1024);
  // Over the limit now: the next pooling evicts the newest texture of the largest bucket first.
  std::vector<texture> second{pool.get_texture(small), pool.get_texture(small)};
  EXPECT_EQ(second[0], first[0]);
  // This release fits the exact-limit case again and evicts nothing. It leaves the pool 4 MiB
  // over, so the next release is the one that evicts.
  resources.release(second[0]);
  resources.release(second[1]);
  EXPECT_FALSE(resources.texture_is_valid(bigs.back()));
  EXPECT_TRUE(resources.texture_is_valid(bigs[6]));
  // One 64 MiB texture left and two of 4 MiB came in. The count follows: 24 + 2 - 1 = 25.
  EXPECT_EQ(pool.total_bytes.load(), texture_pool::max_bytes - 64ull * 1024 * 1024 + 8ull * 1024 * 1024);
  EXPECT_EQ(pool.total_count.load(), 25u);
}

TEST_F(texture_pool_test, ageing_frees_textures_older_than_the_frame_limit_at_most_max_per_call) {
  // Pooling stamps each entry with the current frame, so all 21 entries below are dated 1000.
  services.renderer.frame = 1000;
  const texture lone = pool_one(small_desc(64, 64));
  const std::vector<texture> textures = pool_many(small_desc(32, 32), 20);
  const uint64_t lone_key = texture_pool::get_texture_bits(small_desc(64, 64));

  services.renderer.frame = 1250;
  pool.release_unused(250, 8);
  EXPECT_EQ(pool.total_count.load(), 21u) << "1000 + 250 is not below 1250";

  std::vector<uint64_t> left;
  // From frame 1251 on every entry is too old, and the cap of 8 spreads the work: 21, 13, 5, 0.
  // The fourth call runs on an empty pool.
  for (uint64_t frame = 1251; frame <= 1254; ++frame) {
    services.renderer.frame = frame;
    pool.release_unused(250, 8);
    left.push_back(pool.total_count.load());
  }
  EXPECT_EQ(left, (std::vector<uint64_t>{13, 5, 0, 0})) << "8, 8 and the last 5 (the lone one among them)";
  EXPECT_FALSE(resources.texture_is_valid(lone));
  EXPECT_FALSE(pool.has_texture(lone_key));
  for (texture t : textures) EXPECT_FALSE(resources.texture_is_valid(t));
}

TEST_F(texture_pool_test, stale_entries_are_dropped_with_the_bucket_average) {
  const std::vector<texture> textures = pool_many(small_desc(10, 10), 3);
  EXPECT_EQ(pool.total_bytes.load(), 1200u);
  // Freed behind the pool's back.
  for (texture t : textures) {
    // With the flag cleared, the release frees the texture instead of parking it, while the pool
    // still lists it.
    resources.clear_pooled_flag(t);
    resources.release(t);
  }
  const uint64_t key = texture_pool::get_texture_bits(small_desc(10, 10));
  // The lookup meets three dead entries, discards each and finds nothing to return.
  EXPECT_EQ(pool.get_texture(key), texture{});
  EXPECT_EQ(pool.total_count.load(), 0u);
  // Three entries at an average of 400 bytes take the total from 1200 to exactly 0.
  EXPECT_EQ(pool.total_bytes.load(), 0u);
  EXPECT_FALSE(pool.has_texture(key));
}

TEST_F(texture_pool_test, shutdown_frees_every_pooled_texture) {
  std::vector<texture> textures;
  // The widths differ, so the five textures lie in five buckets and shutdown has to empty them
  // all.
  for (int i = 0; i < 5; ++i) textures.push_back(pool_one(small_desc(4 + i, 4)));
  pool.release();
  EXPECT_EQ(pool.total_count.load(), 0u);
  EXPECT_EQ(pool.total_bytes.load(), 0u);
  for (texture t : textures) EXPECT_FALSE(resources.texture_is_valid(t));
}

}  // namespace
