// The texture downloader over a GPU stub: packed results, refused regions, results that fail, delivery
// threads, frame readbacks, and the one callback every accepted request is owed.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "stub_texture_services.h"
#include "stub_transfer_backend.h"
#include "system/memory/memory_pool.h"
#include "system/transfers/texture_downloader.h"
#include "tests/support/wait_until.h"

namespace {

using kavo::system::texture;
using kavo::system::texture_downloader;
using kavo::system::texture_transfers::texture_download_desc;
using kavo::system::texture_transfers::texture_download_result;

// Drives a real downloader against a stub GPU and records what reaches the callbacks. Each request
// carries an integer tag in its user data, and the callback files bytes, thread and call count
// under that tag in a map guarded by a mutex, because results can arrive on other threads. Tests
// push, poll until the map holds the expected number of tags, then lock it and inspect. Holding or
// failing the stub GPU fixes which requests are still outstanding when a check runs.
struct received {
  std::vector<uint8_t> bytes;
  bool has_data = false;
  std::thread::id thread;
  int calls = 0;
};

class texture_downloader_test : public ::testing::Test {
 protected:
  void SetUp() override {
    kavo::system::memory_pool::ptr = &memory;
    downloader = std::make_unique<texture_downloader>(gpu.backend());
    ASSERT_TRUE(downloader->init({}));
    texture_downloader::ptr = downloader.get();
  }
  // The order matters. The hold is lifted first so that held downloads can finish, and the
  // downloader is released before the textures and the memory pool pointer go away. Some tests
  // have already called release themselves, so a second call has to be harmless.
  void TearDown() override {
    gpu.hold(false);
    if (downloader) downloader->release();
    texture_downloader::ptr = nullptr;
    // The frame test leaves its command buffer stored here.
    services.renderer.command_buffer.store(nullptr);
    for (texture t : textures) services.resources->release(t);
    kavo::system::memory_pool::ptr = nullptr;
  }

  // A texture whose pixels are byte i = (i * 3 + seed), known to the stub GPU.
  texture make_texture(int32_t width, int32_t height, uint8_t seed, int32_t mips = 1) {
    auto desc = kavo::test::small_desc(width, height);
    desc.num_mipmaps = mips;
    const texture t = services.resources->new_texture(desc);
    // Four bytes a pixel for level 0 alone; further mip levels get no known bytes, so tests on
    // them can check sizes but not contents.
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 3 + seed);
    gpu.set_texture_bytes(services.resources->get_texture_handle(t), bytes);
    textures.push_back(t);
    return t;
  }

  texture_download_desc request(texture t, int tag) {
    texture_download_desc r;
    r.texture = t;
    // The tag travels as a pointer value and is cast back in the callback; it must not be
    // dereferenced.
    r.user_data = reinterpret_cast<void*>(static_cast<intptr_t>(tag));
    r.callback = [this](const texture_download_result& result) {
      std::lock_guard lock(mutex);
      // Indexing creates the entry on the first call. A second callback for the same tag raises
      // its call count but not the size of the map.
      received& entry = results[static_cast<int>(reinterpret_cast<intptr_t>(result.user_data))];
      ++entry.calls;
      entry.thread = std::this_thread::get_id();
      entry.has_data = result.data != nullptr;
      if (result.data != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(result.data);
        entry.bytes.assign(bytes, bytes + result.size);
        // The receiver owns the delivered range, so it is given back here, after the bytes have
        // been copied out.
        memory.give_back({result.data, result.size});
      }
    };
    return r;
  }

  // Counts distinct tags that were called back, including those that came with null data.
  size_t result_count() {
    std::lock_guard lock(mutex);
    return results.size();
  }

  kavo::test::stub_texture_services services;
  kavo::test::stub_transfer_gpu gpu;
  kavo::system::memory_pool memory;  // not initialised: every range comes from the heap
  std::unique_ptr<texture_downloader> downloader;
  std::vector<texture> textures;
  // The mutex and the map are declared after the downloader and so are destroyed before it.
  // Callbacks use both, which is why TearDown has to stop the downloader first.
  std::mutex mutex;
  std::map<int, received> results;
};

TEST_F(texture_downloader_test, a_region_is_read_back_with_packed_rows) {
  // A full row of this texture is 120 * 4 = 480 bytes, which is the stride used for the expected
  // values below.
  const texture t = make_texture(120, 8, 1);
  auto r = request(t, 0);
  r.x = 10;
  r.y = 2;
  r.width = 100;  // 400 bytes a row, 448 on the GPU side
  r.height = 5;
  ASSERT_TRUE(kavo::system::texture_transfers::download(std::move(r)));
  ASSERT_TRUE(kavo::test::wait_until([&] { return result_count() == 1; }));
  std::lock_guard lock(mutex);
  const received& got = results[0];
  ASSERT_TRUE(got.has_data);
  // Packed rows give 2000 bytes; keeping the 448-byte GPU rows would give 2240.
  ASSERT_EQ(got.bytes.size(), 400u * 5u);
  for (size_t row = 0; row < 5; ++row) {
    for (size_t i = 0; i < 400; ++i) {
      // Skips 2 rows and 10 pixels of 4 bytes. The first byte comes from offset 2 * 480 + 40 =
      // 1000 and must be 3001 mod 256 = 185.
      const size_t source = (row + 2) * 480 + 40 + i;
      ASSERT_EQ(got.bytes[row * 400 + i], static_cast<uint8_t>(source * 3 + 1)) << "row " << row << " byte " << i;
    }
  }
}

TEST_F(texture_downloader_test, requests_outside_the_texture_or_its_levels_are_refused) {
  const texture t = make_texture(64, 64, 2, 2);
  struct row {
    const char* name;
    uint32_t mip;
    int32_t x, y, width, height;
    bool accepted;
  };
  // A width and height of 0 ask for the whole level. The edge row fails because 60 + 8 = 68
  // exceeds 64.
  const row rows[] = {
      {"whole level 0", 0, 0, 0, 0, 0, true},
      {"whole level 1", 1, 0, 0, 0, 0, true},
      {"level 1 is 32 wide", 1, 0, 0, 33, 4, false},
      {"level 2 does not exist", 2, 0, 0, 0, 0, false},
      {"x + width past the edge", 0, 60, 0, 8, 8, false},
      {"negative y", 0, 0, -1, 8, 8, false},
  };
  int tag = 0;
  for (const row& r : rows) {
    // The tag advances for refused rows too, so a tag equals the index of its row.
    auto desc = request(t, tag++);
    desc.mip_level = r.mip;
    desc.x = r.x;
    desc.y = r.y;
    desc.width = r.width;
    desc.height = r.height;
    EXPECT_EQ(downloader->push(std::move(desc)), r.accepted) << r.name;
  }
  EXPECT_FALSE(downloader->push(request(texture{}, tag++))) << "texture 0";
  // Two rows are accepted, and a refused push owes no callback.
  ASSERT_TRUE(kavo::test::wait_until([&] { return result_count() == 2; }));
  std::lock_guard lock(mutex);
  // Level 1 gives 4096 bytes, where the size of level 0 would give 16384.
  EXPECT_EQ(results[1].bytes.size(), 32u * 32u * 4u) << "level 1 is sized by the level";
}

TEST_F(texture_downloader_test, failed_readbacks_are_delivered_once_with_null_data) {
  const texture t = make_texture(16, 16, 3);
  // The result needs 16 * 16 * 4 = 1024 bytes, well over this limit. The push is still accepted,
  // since the failure comes later, while the result is being produced.
  memory.request_limit = 16;  // the memory pool refuses the result
  ASSERT_TRUE(downloader->push(request(t, 0)));
  // Each failure has to be delivered before its switch is reset, or the request could run under
  // the next setting.
  ASSERT_TRUE(kavo::test::wait_until([&] { return result_count() == 1; }));
  memory.request_limit = kavo::system::memory_pool::default_request_limit;
  gpu.fail_batches = true;
  ASSERT_TRUE(downloader->push(request(t, 1)));
  ASSERT_TRUE(kavo::test::wait_until([&] { return result_count() == 2; }));
  gpu.fail_batches = false;
  gpu.fail_reserve = true;
  ASSERT_TRUE(downloader->push(request(t, 2)));
  ASSERT_TRUE(kavo::test::wait_until([&] { return result_count() == 3; }));
  std::lock_guard lock(mutex);
  for (auto& [tag, got] : results) {
    EXPECT_FALSE(got.has_data) << tag;
    EXPECT_EQ(got.calls, 1) << tag;
  }
}

TEST_F(texture_downloader_test, main_thread_results_arrive_in_the_drain_or_here_when_they_cannot_be_queued) {
  const texture t = make_texture(8, 8, 4);
  auto on_main = request(t, 0);
  on_main.main_thread = true;
  ASSERT_TRUE(downloader->push(std::move(on_main)));
  // The test thread plays the main thread: every poll drains the queue, so the callback runs
  // inside this wait.
  ASSERT_TRUE(kavo::test::wait_until([&] {
    services.tasks.process_main_thread_queue();
    return result_count() == 1;
  }));
  ASSERT_TRUE(downloader->push(request(t, 1)));
  ASSERT_TRUE(kavo::test::wait_until([&] { return result_count() == 2; }));

  // A stopped task manager cannot take the job: the result still arrives, on the downloader thread.
  services.tasks.stop();
  auto late = request(t, 2);
  late.main_thread = true;
  ASSERT_TRUE(downloader->push(std::move(late)));
  ASSERT_TRUE(kavo::test::wait_until([&] { return result_count() == 3; }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(results[0].thread, std::this_thread::get_id());
  // Without the main thread flag the result arrives with no drain, on another thread.
  EXPECT_NE(results[1].thread, std::this_thread::get_id());
  EXPECT_EQ(results[2].calls, 1);
  EXPECT_TRUE(results[2].has_data);
}

TEST_F(texture_downloader_test, waiting_requests_share_one_command_buffer_once_a_unit_comes_back) {
  const texture t = make_texture(8, 8, 5);
  gpu.hold(true);
  ASSERT_TRUE(downloader->push(request(t, 0)));
  // Waiting for each commit keeps requests 0 and 1 in separate command buffers. Pushed back to
  // back, they could have shared one.
  ASSERT_TRUE(kavo::test::wait_until([&] { return gpu.committed() == 1; }));
  ASSERT_TRUE(downloader->push(request(t, 1)));
  ASSERT_TRUE(kavo::test::wait_until([&] { return gpu.committed() == 2; }));
  for (int i = 2; i < 5; ++i) ASSERT_TRUE(downloader->push(request(t, i)));
  // Requests already on the GPU count as well as the three still waiting.
  EXPECT_EQ(kavo::system::texture_transfers::download_queue_size(), 5);
  gpu.hold(false);
  ASSERT_TRUE(kavo::test::wait_until([&] { return result_count() == 5; }));
  // One batch for request 0, one for request 1, and a single one for requests 2, 3 and 4 together.
  EXPECT_EQ(gpu.batches_begun.load(), 3);
  // A callback may run before its slot is freed, so the count is polled rather than checked once.
  ASSERT_TRUE(kavo::test::wait_until([&] { return kavo::system::texture_transfers::download_queue_size() == 0; }));
}

TEST_F(texture_downloader_test, release_with_downloads_outstanding_calls_every_callback_once) {
  const texture t = make_texture(8, 8, 6);
  gpu.hold(true);
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(downloader->push(request(t, i))) << i;
  EXPECT_FALSE(downloader->push(request(t, 16))) << "every slot is taken";
  EXPECT_EQ(downloader->queue_size(), 16);
  // Release runs on its own thread because this thread still has to lift the hold that keeps the
  // downloads outstanding.
  std::thread releasing([&] { downloader->release(); });
  // The hold stays until shutdown has begun; otherwise the downloads could finish first and the
  // test would not cover release at all.
  ASSERT_TRUE(kavo::test::wait_until([&] { return !downloader->running.load(); }));
  gpu.hold(false);
  releasing.join();
  EXPECT_FALSE(downloader->push(request(t, 17)));
  std::lock_guard lock(mutex);
  // No polling is needed after the join: release returns once the callbacks have run. The refused
  // tags 16 and 17 must be absent.
  ASSERT_EQ(results.size(), 16u);
  for (auto& [tag, got] : results) EXPECT_EQ(got.calls, 1) << tag;
}

TEST_F(texture_downloader_test, a_frame_readback_is_accepted_only_on_the_frame_thread_before_the_commit) {
  const texture t = make_texture(16, 8, 7);
  auto frame_request = [&](int tag, uint32_t mip) {
    auto r = request(t, tag);
    r.frame_readback = true;
    r.mip_level = mip;
    return r;
  };
  EXPECT_FALSE(downloader->push(frame_request(0, 0))) << "no frame";
  kavo::system::gl_command_buffer* frame = gpu.new_frame_buffer();
  services.renderer.command_buffer.store(frame);
  EXPECT_FALSE(downloader->push(frame_request(1, 1))) << "mip level 1";
  // Starts as true so that the check passes only if the other thread's push really returned false.
  bool other_thread = true;
  std::thread([&] { other_thread = downloader->push(frame_request(2, 0)); }).join();
  EXPECT_FALSE(other_thread) << "pushed from a thread that does not encode the frame";
  ASSERT_TRUE(downloader->push(frame_request(3, 0)));
  EXPECT_EQ(result_count(), 0u) << "delivered before the frame completed";
  gpu.commit(frame);
  // The command buffer is still stored in the renderer here, so a non-null pointer alone is not
  // enough for acceptance.
  EXPECT_FALSE(downloader->push(frame_request(4, 0))) << "after the commit";
  ASSERT_TRUE(kavo::test::wait_until([&] { return result_count() == 1; }));
  std::lock_guard lock(mutex);
  ASSERT_TRUE(results[3].has_data);
  EXPECT_EQ(results[3].bytes.size(), 16u * 8u * 4u);
  // Byte 5 must be 5 * 3 + 7 = 22.
  EXPECT_EQ(results[3].bytes[5], static_cast<uint8_t>(5 * 3 + 7));
}

TEST_F(texture_downloader_test, a_request_without_a_callback_still_frees_its_slot) {
  const texture t = make_texture(8, 8, 8);
  auto r = request(t, 0);
  r.callback = nullptr;
  ASSERT_TRUE(downloader->push(std::move(r)));
  ASSERT_TRUE(kavo::test::wait_until([&] { return downloader->queue_size() == 0; }));
  // The missing callback does not cancel the work: the GPU read still takes place.
  EXPECT_EQ(gpu.reads.load(), 1);
}

}  // namespace
