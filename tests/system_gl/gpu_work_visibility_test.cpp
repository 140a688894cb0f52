// Work on one context seen from another, and what the GPU says it cost: a read on another context of a
// texture written in the open frame waits for the frame and passes the visibility check, a read that
// skips the wait is caught by the check, and batches report their GPU times from their timestamp
// queries, once each, on the process clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "core/threads/main_thread.h"
#include "system/backends/gl_texture_writers.h"
#include "system/backends/gl_thread_context.h"
#include "system/clock/clock.h"
#include "system/clock/gpu_task_log.h"
#include "system/transfers/gfx_async.h"
#include "tests/support/wait_until.h"
#include "tests/system_gl/transfer_services.h"

namespace {
using namespace kavo::system;
using texture_transfers::texture_download_desc;
using texture_transfers::texture_download_result;

constexpr int32_t side = 32;

texture new_filled_texture(uint32_t word, const char* label) {
  std::vector<uint32_t> pixels(side * side, word);
  texture_desc desc;
  desc.width = side;
  desc.height = side;
  desc.double_buffered = false;
  desc.label = label;
  desc.data = {pixels.data(), pixels.size() * 4};
  return resource_system::ptr->new_texture(desc);
}

size_t log_entries(const char* name) {
  size_t count = 0;
  for (const profiler_task& task : get_gpu_tasks()) count += task.name == name ? 1 : 0;
  return count;
}

// Counts the check's reports instead of failing the test, while it lives.
struct counted_violations {
  std::function<void(const kavo::fbstring&)> previous = texture_visibility_violation_handler();
  std::mutex mutex;
  std::vector<std::string> messages;
  counted_violations() {
    set_texture_visibility_violation_handler([this](const kavo::fbstring& message) {
      std::lock_guard lock(mutex);
      messages.emplace_back(message);
    });
  }
  ~counted_violations() { set_texture_visibility_violation_handler(previous); }
};

TEST(gpu_work_visibility, a_queued_download_of_a_texture_written_in_the_open_frame_reads_what_the_frame_wrote) {
  kavo::test::transfer_services services;
  texture source;
  texture target;
  std::promise<std::vector<uint32_t>> read;
  frame_harness_desc desc;
  desc.draw = [&](uint64_t frame) {
    if (frame != 2) return;
    resource_system::ptr->clone_texture(source, target, nullptr);  // a GPU copy into the frame's work
    texture_download_desc request;
    request.texture = target;
    request.callback = [&](const texture_download_result& result) {
      std::vector<uint32_t> words(result.size / 4);
      if (result.data != nullptr) std::memcpy(words.data(), result.data, result.size);
      memory_pool::ptr->give_back({result.data, result.size});
      read.set_value(std::move(words));
    };
    ASSERT_TRUE(texture_transfers::download(std::move(request)));
    // The downloader takes the request up while the frame is still being encoded.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  ASSERT_TRUE(services.start(std::move(desc)));
  source = new_filled_texture(0x22446688u, "new image");
  target = new_filled_texture(0x11111111u, "rendered target");
  auto result = read.get_future();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(run_harness_frame(services.gl.harness));
  }
  ASSERT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(result.get(), std::vector<uint32_t>(side * side, 0x22446688u));
  resource_system::ptr->release(source);
  resource_system::ptr->release(target);
}

TEST(gpu_work_visibility, a_read_on_another_context_that_skips_the_wait_is_caught_by_the_check) {
  kavo::test::transfer_services services;
  counted_violations violations;
  texture source;
  texture target;
  gl_context* reader = nullptr;
  auto read_on_reader = [&](bool wait_first) {
    std::thread thread([&] {
      gl_bind_thread_context(*services.gl.harness.provider, reader);
      const transfer_backend backend = gl_transfer_backend();
      pixel_buffer buffer;
      ASSERT_TRUE(backend.reserve_pixel_buffer(buffer, side * side * 4));
      if (wait_first) {
        EXPECT_TRUE(backend.wait_for_writer(target));
      }
      texture_readback_copy copy;
      copy.source = target;
      copy.texture_name = resource_system::ptr->get_texture_handle(target);
      ASSERT_TRUE(resource_system::ptr->get_texture_desc(target, copy.desc));
      copy.width = side;
      copy.height = side;
      copy.row_pitch = side * 4;
      copy.buffer = buffer.native;
      copy.buffer_bytes = buffer.capacity;
      EXPECT_TRUE(backend.read_texture(copy));
      backend.release_pixel_buffer(buffer);
      gl_unbind_thread_context(*services.gl.harness.provider);
    });
    thread.join();
  };
  frame_harness_desc desc;
  desc.draw = [&](uint64_t frame) {
    if (frame != 2) return;
    resource_system::ptr->clone_texture(source, target, nullptr);
    read_on_reader(false);  // the frame is still open: nothing has fenced the copy yet
  };
  ASSERT_TRUE(services.start(std::move(desc)));
  reader = services.gl.harness.provider->create_shared_context("reader");
  ASSERT_NE(reader, nullptr);
  source = new_filled_texture(0x22446688u, "new image");
  target = new_filled_texture(0x11111111u, "rendered target");
  ASSERT_TRUE(run_harness_frames(services.gl.harness, 2));
  {
    std::lock_guard lock(violations.mutex);
    ASSERT_EQ(violations.messages.size(), 1u);
    EXPECT_NE(violations.messages[0].find("'rendered target' read on context 'reader' before its writer on context "
                                          "'main' was waited for"),
              std::string::npos)
        << violations.messages[0];
  }
  read_on_reader(true);  // the frame is committed now: the wait is all it takes
  std::lock_guard lock(violations.mutex);
  EXPECT_EQ(violations.messages.size(), 1u);
  services.gl.harness.provider->destroy_context(reader);
  resource_system::ptr->release(source);
  resource_system::ptr->release(target);
}

TEST(gpu_work_visibility, batches_report_gpu_times_from_their_timestamps_once_each_on_the_process_clock) {
  kavo::test::transfer_services services;
  ASSERT_TRUE(services.start());
  const texture source = new_filled_texture(0x01020304u, "source");
  const texture target = new_filled_texture(0, "target");
  const size_t processor_entries = log_entries("gfx_processor");
  constexpr int batches = 3;
  for (int i = 0; i < batches; ++i) {
    std::promise<void> completed;
    uint64_t started_ns = 0;
    uint64_t encoded_ns = 0;
    uint64_t completed_ns = 0;
    double gpu_time = -1.0;
    gfx_async::task copy = gfx_async::new_copy_task({source, target, nullptr});
    gfx_async::task task;
    task.work = [&](gfx_async::context& c) {
      // The batch's first timestamp comes before its work, which a software rasteriser may run while
      // it is issued: the GPU time lies within the work and its completion.
      started_ns = clock::now_ns();
      copy.work(c);
      encoded_ns = clock::now_ns();  // the commit follows this work at once
    };
    task.on_complete = [&](gfx_async::context& c) {
      completed_ns = clock::now_ns();
      gpu_time = c.executed ? c.gpu_time : -1.0;
      completed.set_value();
    };
    ASSERT_TRUE(gfx_async::push(task));
    ASSERT_EQ(completed.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_GE(gpu_time, 0.0) << "batch " << i;
    EXPECT_LE(gpu_time, static_cast<double>(completed_ns - started_ns) * 1e-9)
        << "batch " << i << ": more GPU time than the wall time from its work to its completion";
    // The entry is written when the processor retires the batch, right after its completions.
    ASSERT_TRUE(kavo::test::wait_until([&] { return log_entries("gfx_processor") == processor_entries + i + 1; }));
    const std::vector<profiler_task> tasks = get_gpu_tasks();
    const profiler_task& entry = tasks.back();
    EXPECT_EQ(entry.name, "gfx_processor");
    EXPECT_EQ(entry.color, 0xff71cc2eu);
    EXPECT_NEAR(entry.end - entry.start, gpu_time * 1000.0, 1e-6) << "the log and on_complete tell one time";
    // On the process clock: the GPU's interval lies within this thread's view of the batch (the
    // timestamps are converted by an offset measured once, so a little slack).
    EXPECT_LE(entry.end, static_cast<double>(completed_ns) * 1e-6 + 1.0);
    EXPECT_GE(entry.end, static_cast<double>(encoded_ns) * 1e-6 - 1.0);
  }
  EXPECT_EQ(log_entries("gfx_processor"), processor_entries + batches) << "one entry per batch";

  const size_t downloader_entries = log_entries("downloader");
  std::promise<void> downloaded;
  texture_download_desc request;
  request.texture = target;
  request.callback = [&](const texture_download_result& result) {
    memory_pool::ptr->give_back({result.data, result.size});
    downloaded.set_value();
  };
  ASSERT_TRUE(texture_transfers::download(std::move(request)));
  ASSERT_EQ(downloaded.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_TRUE(kavo::test::wait_until([&] { return log_entries("downloader") == downloader_entries + 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(log_entries("downloader"), downloader_entries + 1);
  resource_system::ptr->release(source);
  resource_system::ptr->release(target);
}

}  // namespace
