// The texture uploader over a GPU stub: the 16-slot bound, order, the copy taken at push, pooled
// textures, dropped requests and the pixel buffers kept between uploads and given back after a pause.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <semaphore>
#include <vector>

#include "stub_texture_services.h"
#include "stub_transfer_backend.h"
#include "system/transfers/texture_uploader.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_until.h"

namespace {

using kavo::system::texture;
using kavo::system::texture_uploader;
using kavo::system::texture_transfers::texture_upload_desc;
using kavo::system::texture_transfers::texture_upload_result;

// Runs the uploader's own thread against a stub GPU and compares the texels that end up in the
// stub with the source pixels. A test starts the uploader, optionally with a hook that blocks its
// thread, pushes requests tagged with integers, and polls until the callback has stored the
// expected number of textures. Each delivered texture belongs to the receiver, so the fixture
// collects them and releases them at the end. Stub switches make texture creation or GPU
// completion fail.
std::vector<uint8_t> pattern(size_t bytes, uint8_t seed) {
  std::vector<uint8_t> out(bytes);
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
  return out;
}

class texture_uploader_test : public ::testing::Test {
 protected:
  // Called by each test instead of SetUp, so that a test can pass a hook or configure the uploader
  // itself before init.
  void start(std::function<void()> hook = {}) {
    uploader = std::make_unique<texture_uploader>(gpu.backend());
    ASSERT_TRUE(uploader->init(std::move(hook)));
    texture_uploader::ptr = uploader.get();
  }
  void TearDown() override {
    // Stopping the uploader first means no callback can still be appending while the list below is
    // read without the lock.
    if (uploader) uploader->release();
    texture_uploader::ptr = nullptr;
    for (texture t : delivered) services.resources->release(t);
  }

  texture_upload_desc request(const std::vector<uint8_t>& pixels, int32_t width, int32_t height, int tag) {
    texture_upload_desc r;
    r.desc.width = width;
    r.desc.height = height;
    r.desc.pixel_format = texture::RGBA8;
    // The description takes a writable range, hence the cast. The vector has to stay alive until
    // push returns, because the request itself holds just a pointer to it.
    r.desc.data = {const_cast<uint8_t*>(pixels.data()), pixels.size()};
    r.user_data = reinterpret_cast<void*>(static_cast<intptr_t>(tag));
    r.callback = [this](texture_upload_result result) {
      std::lock_guard lock(mutex);
      // Texture and tag are appended under one lock, so equal indices in the two lists belong to
      // the same request.
      delivered.push_back(result.texture);
      tags.push_back(static_cast<int>(reinterpret_cast<intptr_t>(result.user_data)));
    };
    return r;
  }
  uint64_t uploader_staging_bytes() {
    kavo::system::texture_transfer_stats stats;
    uploader->get_stats(stats);
    return stats.upload_staging_bytes;
  }
  size_t delivered_count() {
    std::lock_guard lock(mutex);
    return delivered.size();
  }

  kavo::test::stub_texture_services services;
  kavo::test::stub_transfer_gpu gpu;
  std::unique_ptr<texture_uploader> uploader;
  // These members are destroyed before the uploader, although its callbacks use them, so TearDown
  // must have stopped it by then.
  std::mutex mutex;
  std::vector<texture> delivered;
  std::vector<int> tags;
};

TEST_F(texture_uploader_test, while_sixteen_requests_wait_the_seventeenth_is_refused_and_all_sixteen_arrive_in_order) {
  // Starts at 0, so the hook blocks the uploader before it takes any request and the queue fills
  // predictably.
  std::binary_semaphore hold{0};
  start([&] { hold.acquire(); });
  const auto pixels = pattern(8 * 8 * 4, 1);
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(kavo::system::texture_transfers::upload(request(pixels, 8, 8, i))) << i;
  EXPECT_FALSE(kavo::system::texture_transfers::upload(request(pixels, 8, 8, 16)));
  EXPECT_TRUE(kavo::system::texture_transfers::upload_queue_full());
  kavo::system::texture_transfer_stats stats;
  uploader->get_stats(stats);
  EXPECT_EQ(stats.upload_free, 0u);
  // With the uploader blocked, all sixteen slots are still pending and none has been picked up.
  EXPECT_EQ(stats.upload_pending, 16u);
  // One release is enough for all sixteen requests, so the hook does not block once per request.
  hold.release();
  ASSERT_TRUE(kavo::test::wait_until([&] { return delivered_count() == 16; }));
  std::lock_guard lock(mutex);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(tags[static_cast<size_t>(i)], i);
  // Delivery of the last texture does not mean a slot is free yet, so this is polled.
  ASSERT_TRUE(kavo::test::wait_until([&] { return !uploader->queue_full(); }));
  uploader->get_stats(stats);
  // Whatever moment the snapshot catches, the three states together must account for every slot.
  EXPECT_EQ(stats.upload_free + stats.upload_pending + stats.upload_done, 16u);
}

TEST_F(texture_uploader_test, the_pixels_are_copied_at_push_so_the_caller_may_reuse_its_memory_at_once) {
  std::binary_semaphore hold{0};
  start([&] { hold.acquire(); });
  auto pixels = pattern(16 * 4 * 4, 3);
  const auto original = pixels;
  ASSERT_TRUE(uploader->push(request(pixels, 16, 4, 0)));
  // The uploader is still blocked, so a request that kept the caller's pointer would upload these
  // 0xEE bytes instead of the original ones.
  std::fill(pixels.begin(), pixels.end(), uint8_t{0xEE});
  hold.release();
  ASSERT_TRUE(kavo::test::wait_until([&] { return delivered_count() == 1; }));
  const uint32_t name = services.resources->get_texture_handle(delivered[0]);
  EXPECT_EQ(gpu.texture_bytes(name), original);
  kavo::system::texture_desc desc;
  ASSERT_TRUE(services.resources->get_texture_desc(delivered[0], desc));
  EXPECT_NE(desc.flags & kavo::system::texture_flag_pooled, 0u) << "an uploaded texture belongs to the pool";
}

TEST_F(texture_uploader_test, a_converting_request_writes_the_converted_texels_whether_or_not_a_pixel_buffer_is_ready) {
  start();
  // 2 x 2 texels of 3 bytes; the first upload of a slot has no pixel buffer yet (the copy waits in the
  // slot's own memory), later ones copy straight into the kept pixel buffer.
  const std::vector<uint8_t> pixels = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  // Each 3-byte texel gains a fourth byte of 255 and keeps its channel order, so 12 bytes become
  // 16.
  const std::vector<uint8_t> widened = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255};
  for (int i = 0; i < 2 * static_cast<int>(texture_uploader::slot_count); ++i) {
    auto r = request(pixels, 2, 2, i);
    r.desc.pixel_format = texture::BGRA8;
    r.conversion = kavo::system::upload_conversion::append_opaque_alpha;
    // Pushes a copy, because a refused attempt is retried and a moved-from request would have lost
    // its contents.
    ASSERT_TRUE(kavo::test::wait_until([&] { return uploader->push(r); })) << i;
    // Waiting for each delivery keeps a single request in flight, so the last element is the
    // texture of this round.
    ASSERT_TRUE(kavo::test::wait_until([&] { return delivered_count() == static_cast<size_t>(i) + 1; }));
    std::lock_guard lock(mutex);
    ASSERT_EQ(gpu.texture_bytes(services.resources->get_texture_handle(delivered.back())), widened) << i;
  }
}

TEST_F(texture_uploader_test, a_stream_of_one_size_keeps_one_pixel_buffer_and_reuses_pooled_textures) {
  start();
  const auto pixels = pattern(32 * 32 * 4, 5);
  for (int i = 0; i < 48; ++i) {
    ASSERT_TRUE(kavo::test::wait_until([&] { return uploader->push(request(pixels, 32, 32, i)); }));
    ASSERT_TRUE(kavo::test::wait_until([&] { return delivered_count() == static_cast<size_t>(i) + 1; }));
    std::lock_guard lock(mutex);
    services.resources->release(delivered.back());  // back to the pool before the next upload
    delivered.pop_back();
    // An empty placeholder replaces the released texture. It keeps the list growing by one per
    // round, which the wait above counts on, and stops TearDown from releasing the pooled texture
    // again.
    delivered.push_back(texture{});
  }
  // One request in flight at a time: the freed slot is the next one taken, so one pixel buffer serves
  // them all rather than one grown in each of the 16 slots in turn (16 frames' worth of memory).
  EXPECT_EQ(gpu.reservations.load(), 1) << "a pixel buffer was made in more than one slot";
  // One buffer of 4096 bytes; a buffer in each of the sixteen slots would come to 65536.
  EXPECT_EQ(uploader_staging_bytes(), 32u * 32u * 4u);
  EXPECT_EQ(services.backend.creations.load(), 1) << "each upload made a texture instead of taking the pooled one";
}

TEST_F(texture_uploader_test, the_pixel_buffers_go_after_a_pause_of_the_uploads_and_come_back_with_the_next_one) {
  // Sets the uploader up by hand, since the shortened idle time has to be in place before init.
  uploader = std::make_unique<texture_uploader>(gpu.backend());
  uploader->staging_idle_release = std::chrono::milliseconds(50);
  ASSERT_TRUE(uploader->init({}));
  texture_uploader::ptr = uploader.get();
  const auto first = pattern(16 * 16 * 4, 9), second = pattern(16 * 16 * 4, 77);
  ASSERT_TRUE(uploader->push(request(first, 16, 16, 0)));
  ASSERT_TRUE(kavo::test::wait_until([&] { return delivered_count() == 1; }));
  ASSERT_TRUE(kavo::test::wait_until([&] { return uploader_staging_bytes() == 0; }))
      << "the pixel buffer stayed after the uploads paused";
  // The statistics and the stub GPU have to agree that the buffer was really given back, not just
  // left out of the count.
  EXPECT_EQ(gpu.live_pixel_buffers(), 0u);
  ASSERT_TRUE(uploader->push(request(second, 16, 16, 1)));
  ASSERT_TRUE(kavo::test::wait_until([&] { return delivered_count() == 2; }));
  EXPECT_EQ(gpu.texture_bytes(services.resources->get_texture_handle(delivered[1])), second);
  // One reservation for each upload, because the pause between them removed the first buffer.
  EXPECT_EQ(gpu.reservations.load(), 2) << "the next upload made a pixel buffer again";
}

TEST_F(texture_uploader_test, a_request_without_a_callback_gives_its_texture_back_to_the_pool) {
  start();
  const auto pixels = pattern(8 * 8 * 4, 9);
  auto r = request(pixels, 8, 8, 0);
  r.callback = nullptr;
  ASSERT_TRUE(uploader->push(std::move(r)));
  // With nobody to receive it, the texture must come to rest in the pool, where the count shows
  // it.
  ASSERT_TRUE(kavo::test::wait_until([&] { return services.pool->total_count.load() == 1; }));
}

TEST_F(texture_uploader_test, a_request_with_no_texture_to_be_had_is_dropped_with_a_log_line_never_delivered_as_0) {
  start();
  kavo::test::log_capture log;
  // The pool is still empty, so with creation failing there is no texture to fall back on.
  services.backend.fail_creation = true;
  const auto pixels = pattern(8 * 8 * 4, 11);
  // Accepted all the same: the texture is obtained after the push, so this failure cannot be
  // reported through the return value.
  ASSERT_TRUE(uploader->push(request(pixels, 8, 8, 0)));
  ASSERT_TRUE(kavo::test::wait_until([&] { return log.contains("request dropped"); })) << log.text();
  ASSERT_TRUE(kavo::test::wait_until([&] { return !uploader->queue_full(); }));
  kavo::system::texture_transfer_stats stats;
  // Waits for all sixteen slots, since a dropped request that kept its slot would shrink the queue
  // for good.
  ASSERT_TRUE(kavo::test::wait_until([&] {
    uploader->get_stats(stats);
    return stats.upload_free == 16;
  }));
  EXPECT_EQ(delivered_count(), 0u);
  // The slot is usable again once textures can be had.
  services.backend.fail_creation = false;
  ASSERT_TRUE(uploader->push(request(pixels, 8, 8, 1)));
  ASSERT_TRUE(kavo::test::wait_until([&] { return delivered_count() == 1; }));
  EXPECT_TRUE(static_cast<bool>(delivered[0]));
}

TEST_F(texture_uploader_test, an_upload_that_did_not_complete_on_the_gpu_is_dropped) {
  start();
  kavo::test::log_capture log;
  // Here a texture can be had and the failure comes at the end, when the GPU work is waited for.
  gpu.fail_finish = true;
  const auto pixels = pattern(8 * 8 * 4, 13);
  ASSERT_TRUE(uploader->push(request(pixels, 8, 8, 0)));
  ASSERT_TRUE(kavo::test::wait_until([&] { return log.contains("request dropped"); })) << log.text();
  // The callback must not receive a texture whose contents did not arrive.
  EXPECT_EQ(delivered_count(), 0u);
}

TEST_F(texture_uploader_test, after_release_every_request_is_refused_and_pending_ones_never_run) {
  std::binary_semaphore hold{0};
  std::thread releasing;
  start([&] { hold.acquire(); });
  const auto pixels = pattern(8 * 8 * 4, 15);
  ASSERT_TRUE(uploader->push(request(pixels, 8, 8, 0)));
  // Release has to run elsewhere, because the uploader thread is stuck in the hook until this
  // thread frees it.
  releasing = std::thread([&] { uploader->release(); });
  // The hook is freed only after the stop is visible. Otherwise the uploader could process the
  // pending request before shutdown began, and the last check would fail.
  ASSERT_TRUE(kavo::test::wait_until([&] { return !uploader->running.load(); }));
  hold.release();
  releasing.join();
  EXPECT_FALSE(uploader->push(request(pixels, 8, 8, 1)));
  // A stopped uploader reports itself as full, so a caller that asks before pushing is turned away
  // as well.
  EXPECT_TRUE(uploader->queue_full());
  EXPECT_EQ(delivered_count(), 0u);
}

}  // namespace
