// The transfer threads on GL: frames pushed by a producer thread come back bit-exact through both
// readback modes, the uploader's bound holds and its counts add up, release owes every download its
// callback, and the processor's typed tasks move texels between buffers and textures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "system/memory/memory_pool.h"
#include "system/transfers/async_resources.h"
#include "system/transfers/gfx_async.h"
#include "system/transfers/gfx_processor.h"
#include "system/transfers/texture_downloader.h"
#include "system/transfers/texture_transfer_stats.h"
#include "system/transfers/texture_uploader.h"
#include "tests/support/wait_until.h"
#include "tests/system_gl/transfer_services.h"

namespace {
using namespace kavo::system;
using texture_transfers::texture_download_desc;
using texture_transfers::texture_download_result;
using texture_transfers::texture_upload_desc;
using texture_transfers::texture_upload_result;

// Every 32-bit word is a valid RGB10A2 texel, so a word pattern checks every bit of every channel.
uint32_t frame_word(uint32_t frame, uint32_t index) { return index * 2654435761u ^ (frame * 40503u + 0x9E3779B9u); }

// Images are filled from their frame number with frame_word, so a readback can be checked from
// that number alone, without keeping the pixels that were sent. An upload ends in a callback that
// receives a texture, and a download ends in one that receives memory, which the receiver gives
// back to memory_pool. The frame or request number travels through both in `user_data`. Callbacks
// may run on threads other than the test's, hence the atomic counters and the lock around the list
// of uploaded textures. The last test pushes gfx_async tasks directly and learns their outcome
// through promises.
void fill_frame(std::vector<uint32_t>& words, uint32_t frame) {
  for (uint32_t i = 0; i < words.size(); ++i) words[i] = frame_word(frame, i);
}

// Null data or a wrong size fails before anything is read. The words are copied out one by one
// with memcpy, so the data need not be aligned for uint32_t.
bool frame_matches(const void* data, uint64_t size, uint32_t frame, uint64_t words) {
  if (data == nullptr || size != words * 4) return false;
  const auto* got = static_cast<const uint8_t*>(data);
  for (uint32_t i = 0; i < words; ++i) {
    uint32_t word = 0;
    std::memcpy(&word, got + uint64_t{i} * 4, 4);
    if (word != frame_word(frame, i)) return false;
  }
  return true;
}

texture_upload_desc frame_upload(const std::vector<uint32_t>& words, int32_t width, int32_t height, uint32_t format) {
  texture_upload_desc request;
  request.desc.width = width;
  request.desc.height = height;
  request.desc.pixel_format = format;
  request.desc.data = {const_cast<uint32_t*>(words.data()), words.size() * 4};
  return request;
}

TEST(texture_transfers, three_hundred_1080p_frames_from_a_producer_come_back_bit_exact_in_both_readback_modes) {
  constexpr uint32_t frames = 300;
  constexpr int32_t width = 1920;
  constexpr int32_t height = 1080;
  constexpr uint64_t words = uint64_t{width} * height;

  std::mutex uploaded_mutex;
  std::vector<std::pair<texture, uint32_t>> uploaded;  // main thread takes them in its frame
  std::atomic<uint32_t> matched_queued{0};
  std::atomic<uint32_t> matched_frame{0};
  std::atomic<uint32_t> mismatches{0};
  std::vector<std::atomic<int>> readbacks_left(frames);

  // Both readbacks of a frame end here, possibly on different threads. fetch_sub returns the value
  // before the subtraction, so of the steps 2 to 1 and 1 to 0 only the second sees 1, and the
  // texture is released once, after its last reader.
  auto finish_one = [&](texture t, uint32_t frame) {
    if (readbacks_left[frame].fetch_sub(1) == 1) resource_system::ptr->release(t);
  };
  auto check = [&](std::atomic<uint32_t>& matched) {
    // The lambda is called long after `check` has returned, so `counter` is bound to the atomic
    // that was passed in and not to anything local to this call.
    return [&, &counter = matched](const texture_download_result& result) {
      const auto frame = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(result.user_data));
      if (frame_matches(result.data, result.size, frame, words)) {
        ++counter;
      } else {
        ++mismatches;
      }
      // The memory goes back whether or not the frame matched, and only after the comparison has
      // finished reading it.
      memory_pool::ptr->give_back({result.data, result.size});
      finish_one(result.texture, frame);
    };
  };

  kavo::test::transfer_services services;
  frame_harness_desc desc;
  // Readbacks still to be asked for; a refusal (all 16 slots busy) is asked again next frame.
  struct wanted {
    texture t;
    uint32_t frame;
    bool in_frame;
    bool queued;
  };
  std::vector<wanted> waiting;
  desc.draw = [&](uint64_t) {
    {
      std::lock_guard lock(uploaded_mutex);
      for (auto [t, frame] : uploaded) {
        // The count has to be in place before either download is asked for, because a callback may
        // lower it as soon as a request is accepted.
        readbacks_left[frame].store(2);
        waiting.push_back({t, frame, true, true});
      }
      uploaded.clear();
    }
    // The two modes are asked for independently: a flag is cleared only when its request was
    // accepted, so a frame can have one readback under way while the other waits for a slot. An
    // entry leaves the list once both flags are clear.
    for (wanted& w : waiting) {
      texture_download_desc request;
      request.texture = w.t;
      request.user_data = reinterpret_cast<void*>(uintptr_t{w.frame});
      if (w.in_frame) {
        request.frame_readback = true;
        request.main_thread = true;
        request.callback = check(matched_frame);
        if (texture_transfers::download(request)) w.in_frame = false;
      }
      if (w.queued) {
        request.frame_readback = false;
        request.main_thread = false;
        request.callback = check(matched_queued);
        if (texture_transfers::download(request)) w.queued = false;
      }
    }
    std::erase_if(waiting, [](const wanted& w) { return !w.in_frame && !w.queued; });
  };
  ASSERT_TRUE(services.start(std::move(desc)));

  std::atomic<uint32_t> upload_refusals{0};
  std::thread producer([&] {
    std::vector<uint32_t> pixels(words);
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t frame = 0; frame < frames; ++frame) {
      // Frame n is due at start + n * 16,667 microseconds, so frame 60 is due after about one
      // second. Sleeping until an absolute time keeps one late frame from pushing back all the
      // later ones.
      std::this_thread::sleep_until(start + std::chrono::microseconds(16'667) * frame);
      fill_frame(pixels, frame);
      // The request points into `pixels`, which the next round overwrites, so the test relies on
      // upload having finished with them once it has accepted the request.
      texture_upload_desc request = frame_upload(pixels, width, height, texture::RGB10A2);
      request.user_data = reinterpret_cast<void*>(uintptr_t{frame});
      request.callback = [&](texture_upload_result result) {
        std::lock_guard lock(uploaded_mutex);
        uploaded.emplace_back(result.texture, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(result.user_data)));
      };
      // A refusal is the caller's to handle; this producer tries the frame again shortly.
      while (!texture_transfers::upload(request)) {
        ++upload_refusals;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Two readbacks for each of 300 frames make 600 results. Mismatches count towards the sum, so a
  // wrong image ends the loop and is reported by the checks below instead of running into the
  // deadline.
  while (matched_queued + matched_frame + mismatches < 2 * frames &&
         std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(run_harness_frame(services.gl.harness));
  }
  producer.join();
  ASSERT_TRUE(run_harness_frames(services.gl.harness, 3));
  EXPECT_EQ(mismatches.load(), 0u);
  EXPECT_EQ(matched_queued.load(), frames);
  EXPECT_EQ(matched_frame.load(), frames);
}

TEST(texture_transfers, with_the_uploader_held_the_17th_request_is_refused_and_the_counts_add_up) {
  // The semaphore starts at 0, so the function given to start blocks in acquire until the release
  // further down, and the requests pile up in the meantime.
  std::binary_semaphore hold{0};
  kavo::test::transfer_services services;
  ASSERT_TRUE(services.start({}, [&] { hold.acquire(); }));
  std::vector<uint32_t> pixels(64 * 32);
  fill_frame(pixels, 7);
  std::atomic<int> delivered{0};
  int accepted = 0;
  int refused = 0;
  for (int i = 0; i < 17; ++i) {
    texture_upload_desc request = frame_upload(pixels, 64, 32, texture::RGB10A2);
    request.callback = [&](texture_upload_result result) {
      ++delivered;
      // Gives the texture back inside the callback, which lets the next upload of the same shape
      // take it from the pool again.
      resource_system::ptr->release(result.texture);
    };
    (texture_transfers::upload(std::move(request)) ? accepted : refused) += 1;
  }
  EXPECT_EQ(accepted, 16);
  EXPECT_EQ(refused, 1);
  EXPECT_TRUE(texture_transfers::upload_queue_full());
  texture_transfer_stats held;
  statistics::get_texture_transfer_stats(held);
  EXPECT_EQ(held.upload_pending, 16u);
  EXPECT_EQ(held.upload_free, 0u);
  hold.release();
  ASSERT_TRUE(kavo::test::wait_until([&] { return delivered.load() == accepted; }));
  // A delivery is counted inside the callback, which can be before its slot is free again, so the
  // queue needs a wait of its own before the counts are read.
  ASSERT_TRUE(kavo::test::wait_until([&] { return !texture_transfers::upload_queue_full(); }));
  texture_transfer_stats after;
  statistics::get_texture_transfer_stats(after);
  EXPECT_EQ(after.upload_free, 16u);
  EXPECT_EQ(after.upload_pending + after.upload_done, 0u);
  EXPECT_EQ(after.download_free, 16u);
  EXPECT_EQ(accepted + refused, 17);
  EXPECT_EQ(services.gl.pool->total_count.load(), 1u) << "sixteen uploads of one shape share one pooled texture";
}

TEST(texture_transfers, release_with_downloads_outstanding_calls_every_callback_once) {
  kavo::test::transfer_services services;
  ASSERT_TRUE(services.start());
  std::vector<uint32_t> pixels(uint64_t{1920} * 1080);
  fill_frame(pixels, 3);
  texture_desc desc;
  desc.width = 1920;
  desc.height = 1080;
  desc.pixel_format = texture::RGB10A2;
  desc.data = {pixels.data(), pixels.size() * 4};
  const texture t = resource_system::ptr->new_texture(desc);
  ASSERT_TRUE(static_cast<bool>(t));
  std::vector<std::atomic<int>> calls(16);
  std::atomic<int> with_data{0};
  for (int i = 0; i < 16; ++i) {
    texture_download_desc request;
    request.texture = t;
    request.user_data = reinterpret_cast<void*>(intptr_t{i});
    request.callback = [&](const texture_download_result& result) {
      ++calls[static_cast<size_t>(reinterpret_cast<intptr_t>(result.user_data))];
      if (result.data != nullptr) {
        // Sixteen matches add at most 16, while a single mismatch adds 1000, so 15 matches and one
        // mismatch give 1015 and fail the check below. One counter thus covers both outcomes.
        with_data += frame_matches(result.data, result.size, 3, pixels.size()) ? 1 : 1000;
        memory_pool::ptr->give_back({result.data, result.size});
      }
    };
    ASSERT_TRUE(texture_transfers::download(std::move(request))) << i;
  }
  // The calls are checked right after this returns, without a wait, so it must not return while a
  // callback is still owed. A download cut short may deliver null data, which is why the number of
  // matches is not checked.
  release_async_resources();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(calls[static_cast<size_t>(i)].load(), 1) << i;
  EXPECT_LT(with_data.load(), 1000) << "a delivered readback did not match";
  texture_download_desc late;
  late.texture = t;
  EXPECT_FALSE(texture_transfers::download(std::move(late)));
  resource_system::ptr->release(t);
}

TEST(texture_transfers, typed_tasks_upload_copy_and_download_texels_and_refuse_a_buffer_too_small) {
  kavo::test::transfer_services services;
  ASSERT_TRUE(services.start());
  constexpr int32_t width = 48;
  constexpr int32_t height = 20;
  std::vector<uint32_t> pixels(width * height);
  fill_frame(pixels, 11);
  // No data is given, so the texels expected at the end can only have come through the upload and
  // the copy.
  texture_desc desc;
  desc.width = width;
  desc.height = height;
  desc.pixel_format = texture::RGB10A2;
  const texture first = resource_system::ptr->new_texture(desc);
  const texture second = resource_system::ptr->new_texture(desc);
  gfx_buffer_desc buffer_desc;
  buffer_desc.size = pixels.size() * 4;
  const gfx_buffer staging = resource_system::ptr->new_gfx_buffer(buffer_desc);
  const gfx_buffer readback = resource_system::ptr->new_gfx_buffer(buffer_desc);
  // The image needs 48 * 20 * 4 = 3840 bytes, so 64 cannot hold it.
  buffer_desc.size = 64;
  const gfx_buffer small = resource_system::ptr->new_gfx_buffer(buffer_desc);
  ASSERT_TRUE(first && second && staging && readback && small);

  std::promise<bool> uploaded, copied, downloaded, refused;
  gfx_async::upload_task upload;
  upload.texture = first;
  upload.buffer = staging;
  upload.data = pixels.data();
  upload.size = pixels.size() * 4;
  upload.on_complete = [&](gfx_async::context& c) { uploaded.set_value(c.executed); };
  gfx_async::copy_task copy;
  copy.source = first;
  copy.destination = second;
  copy.on_complete = [&](gfx_async::context& c) { copied.set_value(c.executed); };
  gfx_async::download_task download;
  download.texture = second;
  download.buffer = readback;
  download.on_complete = [&](gfx_async::context& c) { downloaded.set_value(c.executed); };
  // The copy brings the completion callback along. It has to be replaced below, or `downloaded`
  // would be set twice, which makes a promise throw.
  gfx_async::download_task too_small = download;
  too_small.buffer = small;
  too_small.on_complete = [&](gfx_async::context& c) { refused.set_value(c.executed); };
  // One thread's pushes run in order, so each step sees the one before on the processor's context.
  ASSERT_TRUE(gfx_async::upload(upload));
  ASSERT_TRUE(gfx_async::copy(copy));
  ASSERT_TRUE(gfx_async::download(download));
  // The push itself succeeds even for the small buffer; the refusal comes later, as `executed`
  // being false on completion.
  ASSERT_TRUE(gfx_async::download(too_small));
  for (auto* result : {&uploaded, &copied, &downloaded, &refused}) {
    auto future = result->get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(future.get(), result != &refused);
  }
  std::vector<uint32_t> back(pixels.size());
  // The loop above has waited for the download to complete, so the buffer holds the texels by the
  // time it is read here.
  ASSERT_TRUE(resource_system::ptr->read(readback, back.data(), back.size() * 4, 0));
  EXPECT_EQ(back, pixels);
  for (gfx_buffer b : {staging, readback, small}) resource_system::ptr->release(b);
  resource_system::ptr->release(first);
  resource_system::ptr->release(second);
}

}  // namespace
