#pragma once
// Moves CPU pixels into pooled GPU textures on a thread of its own, so the thread that owns a frame never
// waits for the GPU. push copies the pixels into the slot's persistent pixel buffer before it returns,
// converting their layout on the way when the request asks for it;
// the upload thread takes a texture of that description from the texture pool (or makes one), writes
// the pixels from the pixel buffer, waits for its fence (the writer's half of the visibility rule
// between contexts), and hands the texture to the callback on the upload thread.
//
// At most 16 requests are in flight; a caller that produces faster gets refusals, never a growing
// queue. Requests are uploaded and delivered in the order push accepted them. The pixel buffers are
// given back once nothing was uploaded for `staging_idle_release`: a 4K stream's stay with it, not
// with the application after the stream stopped.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "core/fbstring.h"
#include "system/tasks/ring_buffer.h"
#include "system/tasks/slot_stack.h"
#include "system/transfers/texture_transfer_stats.h"
#include "system/transfers/texture_transfer_types.h"
#include "system/transfers/transfer_backend.h"

namespace kavo::system {

struct upload_slot {
  texture_desc desc;  // the request's; `data` is cleared, the pixels are in `staging` or `overflow`
  upload_conversion conversion = upload_conversion::none;  // applied by the copy at push
  std::function<void(texture_transfers::texture_upload_result)> callback;
  void* user_data = nullptr;
  uint64_t bytes = 0;  // the texture's, after the conversion
  ::kavo::system::texture texture;
  ::kavo::system::fence fence;
  // Kept between uploads, so a stream of one size copies straight into GPU-visible memory.
  pixel_buffer staging;
  // Holds the pixels when `staging` was too small at push (only push's caller could not grow it: it
  // has no context); emptied once the upload thread moved them into a grown `staging`.
  fbvector<uint8_t> overflow;
  bool in_overflow = false;
};

class texture_uploader {
 public:
  static texture_uploader* ptr;
  static constexpr uint32_t slot_count = 16;

  explicit texture_uploader(transfer_backend backend = gl_transfer_backend());
  ~texture_uploader();  // releases
  texture_uploader(const texture_uploader&) = delete;
  texture_uploader& operator=(const texture_uploader&) = delete;

  // Main thread: stores the hook (called first on the upload thread), makes the thread's lane, fills
  // the free ring and starts the thread. False when no lane can be made.
  bool init(std::function<void()> thread_start_hook);
  // Stops the thread (a turn in progress finishes, callback included) and resets the slots; requests
  // still pending are dropped uncalled. Afterwards every push is refused.
  void release();

  // Any thread. True: the pixels were copied and the callback will be called once with the filled
  // texture, unless the request is dropped on the way: no pixel buffer, no texture to be had, a failed
  // write or an upload that did not complete (each logged), no GPU context on the upload thread, or
  // still pending at release. A dropped request's callback is destroyed without being called, so a
  // receiver that waits for its requests keeps what it counts in what the callback holds. False:
  // refused, nothing happened (the callback is destroyed too).
  bool push(texture_transfers::texture_upload_desc request);
  bool queue_full() const;
  void get_stats(texture_transfer_stats& out) const;

  std::atomic<bool> running{false};
  // How long the uploads pause before the pixel buffers go; long enough that a stream's short pause
  // does not pay for making them again. Set before init.
  std::chrono::steady_clock::duration staging_idle_release = std::chrono::seconds(10);

 private:
  void run();
  // Upload thread, nothing pending: the free slots' pixel buffers go back to the GPU.
  void release_idle_staging();
  void upload_one(int index);
  void deliver_done();
  bool stage_pixels(upload_slot& slot);
  texture acquire_texture(const texture_desc& desc);
  void drop(upload_slot& slot, int index, const char* why);

  transfer_backend m_backend;
  transfer_lane* m_lane = nullptr;
  std::function<void()> m_thread_start_hook;
  std::thread m_thread;
  slot_stack<int, slot_count> m_free_slots;  // the last freed first
  ring_buffer<int, slot_count> m_pending_slots;
  ring_buffer<int, slot_count> m_done_slots;
  upload_slot m_slots[slot_count];
  std::mutex m_take_mutex;  // an emptiness check and the pop that follows it, among takers of free slots
  std::mutex m_wake_mutex;
  std::condition_variable m_wake_cv;
  std::shared_mutex m_push_gate;  // pushes shared, release exclusive while it stops
  // For the statistics.
  std::atomic<uint64_t> m_staging_bytes{0};  // the slots' pixel buffers
  std::atomic<uint64_t> m_copy_ns{0};
  std::atomic<uint64_t> m_write_ns{0};
  std::atomic<uint64_t> m_written{0};
};

namespace texture_transfers {
// The one uploader's; refused (false, or full) while it does not exist.
bool upload(texture_upload_desc request);
bool upload_queue_full();
}  // namespace texture_transfers

}  // namespace kavo::system
