/*
 * Reads textures back into pool memory and hands the pixels to a callback. Each request occupies
 * one slot, whose index moves from the free list to the pending list, then to a batch on the GPU,
 * then to the completed list and back. The downloader thread encodes pending slots in batches on
 * its own lane, while frame readbacks skip that list and are encoded by the caller into the
 * frame's command buffer. Both ways end in mark_completed, after which the thread copies the
 * pixels out and delivers them. The push gate keeps requests from entering once release has begun.
 */
#include "system/transfers/texture_downloader.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <utility>

#include "core/log/logger.h"
#include "core/threads/thread_name.h"
#include "system/backends/gl_command_buffer.h"
#include "system/gpu/render_system.h"
#include "system/memory/memory_pool.h"
#include "system/resources/resource_system.h"
#include "system/tasks/task_manager.h"

namespace kavo::system {

texture_downloader* texture_downloader::ptr = nullptr;

namespace {

using texture_transfers::texture_download_desc;
using texture_transfers::texture_download_result;
using download_callback = std::function<void(const texture_download_result&)>;

// Upper bound on how long the thread waits for a batch to finish before it looks again for
// completed frame readbacks and for a stop.
constexpr auto in_flight_poll = std::chrono::milliseconds(10);

void call_safely(const download_callback& callback, const texture_download_result& result) {
  try {
    callback(result);
  } catch (const std::exception& e) {
    kavo::core::log()->error("texture_downloader::deliver callback exception {}", e.what());
  } catch (...) {
    kavo::core::log()->error("texture_downloader::deliver callback: unknown exception");
  }
}

// The frame's command buffer, when the calling thread encodes it and it is still open for work.
gl_command_buffer* open_frame_buffer() {
  // The buffer is read once into a local, so the checks below all apply to the same buffer even if
  // the render system moves on to another.
  gl_command_buffer* buffer = render_system::ptr != nullptr ? render_system::ptr->command_buffer.load() : nullptr;
  if (buffer == nullptr || buffer->status.load() != command_buffer_status::enqueued) return nullptr;
  // Work encoded on another thread would go into that thread's context, outside the frame's fence.
  if (buffer->queue == nullptr || buffer->queue->owner != std::this_thread::get_id()) return nullptr;
  return buffer;
}

}  // namespace

// The completion state is shared because a handler added to the frame's buffer can run after the
// downloader is gone; it then finds the state alive and its owner null.
texture_downloader::texture_downloader(transfer_backend backend)
    : m_backend(std::move(backend)), m_completion_state(std::make_shared<frame_completion_state>()) {}

texture_downloader::~texture_downloader() { release(); }

bool texture_downloader::init(std::function<void()> thread_start_hook) {
  if (running.load() || m_thread.joinable()) return true;
  m_thread_start_hook = std::move(thread_start_hook);
  m_lane = m_backend.create_lane != nullptr ? m_backend.create_lane("texture_downloader") : nullptr;
  if (m_lane == nullptr) {
    kavo::core::log()->error("texture_downloader::init: no GPU context for the downloader thread");
    return false;
  }
  {
    std::lock_guard lock(m_completion_state->mutex);
    m_completion_state->owner = this;
  }
  // Every slot starts free. An index sits in one list at a time, and whoever took it out is the
  // sole user of that slot.
  for (int index = 0; index < static_cast<int>(slot_count); ++index) m_free_slots.push(index);
  // Set before the thread is created, otherwise its loop could see false and end at once.
  running.store(true);
  m_thread = std::thread([this] { run(); });
  return true;
}

// Stops intake, detaches the handlers, joins the thread, delivers what had completed and then
// cancels the rest with null data. This order lets finished readbacks still arrive with their
// pixels, which are copied out of the mapped buffers before those are released.
void texture_downloader::release() {
  {
    std::unique_lock gate(m_push_gate);
    std::lock_guard lock(m_wake_mutex);
    running.store(false);
  }
  {
    // Taking the mutex waits for a handler that is using the owner right now; handlers that run
    // later see null and leave the slots alone.
    std::lock_guard lock(m_completion_state->mutex);
    m_completion_state->owner = nullptr;
  }
  m_wake_cv.notify_all();
  if (m_thread.joinable()) m_thread.join();
  complete_downloads();
  for (download_slot& slot : m_slots) {
    if ((slot.readback.native != 0 || slot.readback.mapped != nullptr) && m_backend.release_pixel_buffer) {
      m_backend.release_pixel_buffer(slot.readback);
    }
    slot.readback = {};
  }
  // Requests pending, listed or on the GPU: each still holds its callback, which is owed one call.
  for (download_slot& slot : m_slots) {
    download_callback callback = std::move(slot.request.callback);
    const texture_download_result cancelled{slot.request.texture, nullptr, 0, slot.request.user_data};
    if (slot.held && resource_system::ptr != nullptr) resource_system::ptr->release(slot.held);
    slot.held = {};
    slot.source = 0;
    slot.request = {};
    if (callback) call_safely(callback, cancelled);
  }
  m_completed_slots.reset();
  // Emptied because init pushes all the indices again; leftovers would put one slot in the list
  // twice and give it to two requests.
  m_free_slots.reset();
  m_pending_slots.reset();
  if (m_lane != nullptr) {
    m_backend.destroy_lane(m_lane);
    m_lane = nullptr;
  }
}

// Counts slots in use at whatever stage: pending, on the GPU, or completed and not yet recycled.
int texture_downloader::queue_size() const { return static_cast<int>(slot_count - m_free_slots.size()); }

// The three numbers need not add up to the slot count, since a slot whose copy is on the GPU is in
// none of these lists.
void texture_downloader::get_stats(texture_transfer_stats& out) const {
  out.download_free = m_free_slots.size();
  out.download_pending = m_pending_slots.size();
  out.download_done = m_completed_slots.size();
}

// Returns a slot index, or -1 when none is free. Say the free slots come out with capacities 0,
// 4096 and 65536: a request for 16384 bytes sets the first two aside, takes the third and puts
// both back. A request for 100000 fits none, so it takes the first and puts the other two back.
// The mutex keeps a second caller from finding the list empty while slots are set aside.
int texture_downloader::take_slot_for(uint64_t bytes) {
  std::lock_guard take(m_take_mutex);
  if (m_free_slots.empty()) return -1;
  int rejected[slot_count];
  uint32_t rejected_count = 0;
  const int first = m_free_slots.pop();
  int chosen = first;
  if (m_slots[first].readback.capacity < bytes) {
    // Prefer a slot whose buffer already fits, so a steady stream of one size allocates nothing.
    rejected[rejected_count++] = first;
    chosen = -1;
    while (chosen < 0 && !m_free_slots.empty()) {
      const int next = m_free_slots.pop();
      if (m_slots[next].readback.capacity >= bytes) {
        chosen = next;
      } else {
        rejected[rejected_count++] = next;
      }
    }
    const uint32_t put_back_from = chosen < 0 ? 1 : 0;  // none fits: the first is used and grown later
    if (chosen < 0) chosen = first;
    for (uint32_t i = put_back_from; i < rejected_count; ++i) m_free_slots.push(rejected[i]);
  }
  return chosen;
}

// On false the callback is not called, so the caller has to handle the refusal itself. On true the
// request owns a slot, and the callback is due once.
bool texture_downloader::push(texture_download_desc request) {
  if (!request.texture) return false;
  std::shared_lock gate(m_push_gate);
  if (!running.load()) return false;
  // A frame readback reads level 0 only and must come from the thread that is encoding the open
  // frame.
  if (request.frame_readback && (request.mip_level != 0 || open_frame_buffer() == nullptr)) return false;
  resource_system* resources = resource_system::ptr;
  texture_desc desc;
  if (resources == nullptr || !resources->get_texture_desc(request.texture, desc)) return false;
  const uint32_t source = resources->get_texture_handle(request.texture);
  readback_region region;
  // Both modes: a region outside the level must never reach the GPU.
  if (source == 0 || !compute_readback_region(desc, request.mip_level, request.x, request.y, request.width,
                                              request.height, region)) {
    return false;
  }
  const int index = take_slot_for(region.readback_bytes());
  if (index < 0) return false;
  download_slot& slot = m_slots[index];
  // The added reference keeps the texture alive until the pixels are out. If none could be added,
  // held stays empty so that nothing is released later.
  slot.held = resources->add_ref(request.texture) > 0 ? request.texture : texture{};
  slot.source = source;
  slot.texture_desc_copy = desc;
  slot.region = region;
  slot.ok = false;
  slot.request = std::move(request);
  if (slot.request.frame_readback) {
    if (submit_frame_readback(index)) return true;
    if (slot.held) resources->release(slot.held);
    slot.held = {};
    slot.source = 0;
    slot.request = {};
    m_free_slots.push(index);
    return false;
  }
  {
    // Pushed under the wake mutex so that the thread cannot test the list, miss this entry and
    // then go to sleep. The slot is filled in before its index becomes visible here.
    std::lock_guard lock(m_wake_mutex);
    m_pending_slots.push(index);
  }
  m_wake_cv.notify_one();
  return true;
}

// Runs on the downloader thread for pending requests and on the frame's thread for frame
// readbacks. The buffer is reserved first, which is also where a slot chosen too small gets its
// larger one.
bool texture_downloader::encode_readback(download_slot& slot) {
  if (!m_backend.reserve_pixel_buffer(slot.readback, slot.region.readback_bytes())) return false;
  // The frame may have rendered the texture on the main context moments ago.
  if (m_backend.wait_for_writer && !m_backend.wait_for_writer(slot.request.texture)) return false;
  texture_readback_copy copy;
  copy.source = slot.request.texture;
  copy.texture_name = slot.source;
  copy.desc = slot.texture_desc_copy;
  copy.mip_level = slot.request.mip_level;
  copy.x = slot.region.x;
  copy.y = slot.region.y;
  copy.width = slot.region.width;
  copy.height = slot.region.height;
  // Rows land in the pixel buffer at the aligned pitch; complete_downloads removes the padding.
  copy.row_pitch = slot.region.aligned_row_bytes;
  copy.buffer = slot.readback.native;
  copy.buffer_bytes = slot.readback.capacity;
  return m_backend.read_texture(copy);
}

bool texture_downloader::submit_frame_readback(int index) {
  gl_command_buffer* frame = open_frame_buffer();
  download_slot& slot = m_slots[index];
  if (frame == nullptr || !encode_readback(slot)) return false;
  // The handler holds its own reference to the state, so the mutex it locks exists however late
  // the frame completes.
  std::shared_ptr<frame_completion_state> state = m_completion_state;
  const bool added = add_completed_handler(frame, [state, index](gl_command_buffer* done) {
    std::lock_guard lock(state->mutex);
    if (state->owner != nullptr) {
      state->owner->mark_completed(&index, 1, done->status.load() == command_buffer_status::completed);
    }
  });
  if (!added) {
    // The copy is encoded but nothing will say when it is done: the buffer must not be reused.
    m_backend.release_pixel_buffer(slot.readback);
    return false;
  }
  slot.ok = true;
  return true;
}

void texture_downloader::mark_completed(const int* indices, size_t count, bool completed) {
  {
    std::lock_guard lock(m_wake_mutex);
    for (size_t i = 0; i < count; ++i) {
      download_slot& slot = m_slots[indices[i]];
      // A slot stays good only if its copy was encoded and the command buffer completed; one
      // failed encode does not spoil the others in the batch.
      slot.ok = slot.ok && completed;
      m_completed_slots.push(indices[i]);
    }
  }
  m_wake_cv.notify_one();
}

void texture_downloader::deliver(texture_download_result result, download_callback callback, bool main_thread) {
  if (!callback) {
    // With no callback nobody would receive the pixels, so they go back to the pool. Otherwise
    // they are left to the receiver.
    if (result.data != nullptr && memory_pool::ptr != nullptr) memory_pool::ptr->give_back({result.data, result.size});
    return;
  }
  if (main_thread && task_manager::ptr != nullptr) {
    // The job copies the callback instead of moving it, so the original can still be called below
    // when the queue refuses the job.
    auto job = [callback, result] { callback(result); };
    if (task_manager::ptr->enqueue_main_thread("", job)) return;
  }
  // Not queued (or not asked to be): delivered here, so the callback still runs once.
  call_safely(callback, result);
}

// Called by the downloader thread and, once that thread is joined, by release, so two threads do
// not empty the list at once. A failed readback or allocation is delivered as null data with size
// 0.
void texture_downloader::complete_downloads() {
  while (!m_completed_slots.empty()) {
    const int index = m_completed_slots.pop();
    download_slot& slot = m_slots[index];
    range pixels;
    if (slot.ok && memory_pool::ptr != nullptr) pixels = memory_pool::ptr->alloc(slot.region.result_bytes(), nullptr);
    if (pixels.data != nullptr) {
      const uint8_t* from = slot.readback.mapped;
      auto* to = static_cast<uint8_t*>(pixels.data);
      for (uint32_t row = 0; row < slot.region.rows; ++row) {
        // Drops the padding between rows. With rows of 300 bytes stored 304 apart, row 2 is read
        // at 608 and written at 600.
        std::memcpy(to + row * slot.region.row_bytes, from + row * slot.region.aligned_row_bytes, slot.region.row_bytes);
      }
    }
    // The reference is dropped before the callback runs, so the callback receives the texture's id
    // without a hold on the texture.
    if (slot.held && resource_system::ptr != nullptr) resource_system::ptr->release(slot.held);
    download_callback callback = std::move(slot.request.callback);
    const bool main_thread = slot.request.main_thread;
    const texture_download_result result{slot.request.texture, pixels.data, pixels.data != nullptr ? pixels.size : 0,
                                         slot.request.user_data};
    slot.held = {};
    slot.source = 0;
    slot.request = {};
    // The slot is emptied and freed before delivery, so a callback that pushes another download
    // can get this same slot.
    m_free_slots.push(index);
    deliver(result, std::move(callback), main_thread);
  }
}

void texture_downloader::run() {
  kavo::core::utils::set_thread_name("kavo::system::texture_downloader");
  try {
    if (m_thread_start_hook) m_thread_start_hook();
  } catch (const std::exception& e) {
    kavo::core::log()->error("texture_downloader::run thread hook exception {}", e.what());
  }
  // Without a context the loop still runs: each batch then finds no buffer and its requests are
  // delivered as failed instead of waiting forever.
  const bool lane_ok = m_backend.enter_lane(m_lane);
  if (!lane_ok) kavo::core::log()->error("texture_downloader::run: no GPU context; queued readbacks fail");
  std::shared_ptr<frame_completion_state> state = m_completion_state;
  while (running.load()) {
    complete_downloads();
    // Finished batches go back for reuse, each logged once with its GPU times.
    if (lane_ok && m_backend.retire_batches) m_backend.retire_batches(m_lane);
    if (m_pending_slots.empty()) {
      std::unique_lock lock(m_wake_mutex);
      m_wake_cv.wait(lock, [this] {
        return !running.load() || !m_pending_slots.empty() || !m_completed_slots.empty();
      });
      continue;
    }
    // The unit first, the list second: everything pending once a buffer is free shares the next one.
    bool acquired = false;
    while (!acquired && running.load()) {
      acquired = state->in_flight.try_acquire_for(in_flight_poll);
      if (!acquired) complete_downloads();  // frame readbacks keep arriving meanwhile
    }
    if (!running.load()) {
      // The pending requests keep their callbacks: release delivers them.
      if (acquired) state->in_flight.release();
      break;
    }
    batch_list& batch = m_batches[m_next_batch];
    m_next_batch = (m_next_batch + 1) % max_batches_in_flight;
    batch.count = 0;
    while (!m_pending_slots.empty()) batch.indices[batch.count++] = m_pending_slots.pop();
    gl_command_buffer* buffer = lane_ok ? m_backend.begin_batch(m_lane, "downloader") : nullptr;
    if (buffer == nullptr) {
      // No handler will run for this batch, so its unit is given back here and its slots are
      // marked failed at once.
      state->in_flight.release();
      mark_completed(batch.indices.data(), batch.count, false);
      continue;
    }
    buffer->profiler_color = transfer_profiler_color;
    for (uint32_t i = 0; i < batch.count; ++i) m_slots[batch.indices[i]].ok = encode_readback(m_slots[batch.indices[i]]);
    // A lane's handlers all run before its thread ends (leave_lane waits for them), so the raw state
    // and the batch record outlive them; the capture stays small enough not to allocate.
    add_completed_handler(buffer, [raw = state.get(), &batch](gl_command_buffer* done) {
      {
        std::lock_guard lock(raw->mutex);
        if (raw->owner != nullptr) {
          raw->owner->mark_completed(batch.indices.data(), batch.count,
                                     done->status.load() == command_buffer_status::completed);
        }
      }
      // Given back last, when the batch's index list is no longer being read.
      raw->in_flight.release();
    });
    m_backend.commit_batch(buffer);
  }
  if (lane_ok) m_backend.leave_lane(m_lane);
}

namespace texture_transfers {

// False when there is no downloader or it refuses the request.
bool download(texture_download_desc request) {
  return texture_downloader::ptr != nullptr && texture_downloader::ptr->push(std::move(request));
}

int download_queue_size() { return texture_downloader::ptr != nullptr ? texture_downloader::ptr->queue_size() : 0; }

}  // namespace texture_transfers
}  // namespace kavo::system
