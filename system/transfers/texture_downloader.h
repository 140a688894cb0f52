#pragma once
// Reads textures back into memory-pool ranges without making the caller wait. The GPU copies the
// region into the slot's CPU-visible pixel buffer with rows padded to 64 bytes; once the GPU finished,
// the downloader thread packs the rows into a memory-pool range and hands it to the callback, on the
// downloader thread or through the main-thread queue.
//
// Two modes: queued (the downloader thread encodes the copies into command buffers of its own, at most
// two on the GPU, all requests waiting at a wake-up in one buffer) and frame readback (encoded at once,
// on the frame's thread, into the current frame's command buffer, completing with the frame).
//
// Every accepted request's callback is called exactly once: with data, or with null data when the
// readback failed, the memory pool had no range, or the downloader was released first.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <shared_mutex>
#include <thread>

#include "core/fbstring.h"
#include "system/tasks/ring_buffer.h"
#include "system/tasks/slot_stack.h"
#include "system/transfers/texture_transfer_stats.h"
#include "system/transfers/texture_transfer_types.h"
#include "system/transfers/transfer_backend.h"
#include "system/transfers/transfer_checks.h"

namespace kavo::system {

class texture_downloader;

struct download_slot {
  pixel_buffer readback;  // kept between requests, grown when a request needs more
  // A reference held while the request is in flight, so the texture outlives the copy (GL has no
  // retain of its own); `source` is its GL name when the request was accepted.
  texture held;
  uint32_t source = 0;
  texture_desc texture_desc_copy;
  readback_region region;
  bool ok = false;
  texture_transfers::texture_download_desc request;  // with its callback until delivery
};

class texture_downloader {
 public:
  static texture_downloader* ptr;
  static constexpr uint32_t slot_count = 16;
  static constexpr int max_batches_in_flight = 2;

  // Shared with every completion handler still pending on the GPU; `owner` is null once the
  // downloader is released, so late handlers only give their unit back.
  struct frame_completion_state {
    std::mutex mutex;
    texture_downloader* owner = nullptr;
    std::counting_semaphore<max_batches_in_flight> in_flight{max_batches_in_flight};
  };

  explicit texture_downloader(transfer_backend backend = gl_transfer_backend());
  ~texture_downloader();  // releases
  texture_downloader(const texture_downloader&) = delete;
  texture_downloader& operator=(const texture_downloader&) = delete;

  // Main thread: stores the hook, makes the thread's lane, fills the free ring, starts the thread.
  bool init(std::function<void()> thread_start_hook);
  // Stops the thread; finished readbacks are delivered with their data, every other accepted request
  // with null data, on this thread. Afterwards every push is refused.
  void release();

  // Any thread for the queued mode; the frame's thread, before its command buffer is committed, for
  // the frame-readback mode. False: refused, the callback destroyed uncalled.
  bool push(texture_transfers::texture_download_desc request);
  int queue_size() const;  // slots not free
  void get_stats(texture_transfer_stats& out) const;

  std::atomic<bool> running{false};

 private:
  void run();
  void complete_downloads();
  bool submit_frame_readback(int index);
  bool encode_readback(download_slot& slot);
  int take_slot_for(uint64_t bytes);
  void deliver(texture_transfers::texture_download_result result,
               std::function<void(const texture_transfers::texture_download_result&)> callback, bool main_thread);
  void mark_completed(const int* indices, size_t count, bool completed);

  // The slots of one queued batch on the GPU; a batch record is reused once its buffer completed (two
  // in flight at most).
  struct batch_list {
    std::array<int, slot_count> indices{};
    uint32_t count = 0;
  };

  transfer_backend m_backend;
  transfer_lane* m_lane = nullptr;
  std::array<batch_list, max_batches_in_flight> m_batches;
  uint32_t m_next_batch = 0;  // downloader thread
  std::shared_ptr<frame_completion_state> m_completion_state;
  std::function<void()> m_thread_start_hook;
  std::thread m_thread;
  std::mutex m_wake_mutex;
  std::condition_variable m_wake_cv;
  ring_buffer<int, slot_count> m_completed_slots;
  slot_stack<int, slot_count> m_free_slots;  // the last freed first
  ring_buffer<int, slot_count> m_pending_slots;
  download_slot m_slots[slot_count];
  std::mutex m_take_mutex;  // among takers of free slots
  std::shared_mutex m_push_gate;
};

namespace texture_transfers {
bool download(texture_download_desc request);
int download_queue_size();
}  // namespace texture_transfers

}  // namespace kavo::system
