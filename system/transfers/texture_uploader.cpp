/*
 * Turns pixels from pushing threads into finished GPU textures on a dedicated thread. A push
 * claims a free slot, copies the pixels into it and queues its index; the thread writes them into
 * a texture, waits for completion, frees the slot and calls the callback. Whoever took an index
 * out of a queue owns that slot, so its fields have no lock of their own. The push gate lets
 * release shut out pushes, the wake mutex ties the pending queue to the sleeping thread, and the
 * take mutex orders claims of free slots. Pushes are refused until init has succeeded.
 */
#include "system/transfers/texture_uploader.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "core/log/logger.h"
#include "core/threads/thread_name.h"
#include "system/resources/resource_system.h"
#include "system/resources/texture_pool.h"
#include "system/transfers/transfer_checks.h"

namespace kavo::system {

texture_uploader* texture_uploader::ptr = nullptr;

namespace {

uint64_t elapsed_ns(std::chrono::steady_clock::time_point since) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - since).count());
}

// Forgets the request but keeps the staging buffer and the overflow storage for the slot's next
// use. The texture and fence handles are cleared without being released, so the caller must have
// released them or handed them on first.
void reset_slot_request(upload_slot& slot) {
  slot.desc = texture_desc{};
  slot.conversion = upload_conversion::none;
  slot.callback = nullptr;
  slot.user_data = nullptr;
  slot.bytes = 0;
  slot.texture = {};
  slot.fence = {};
  slot.in_overflow = false;
}

}  // namespace

texture_uploader::texture_uploader(transfer_backend backend) : m_backend(std::move(backend)) {}

texture_uploader::~texture_uploader() { release(); }

bool texture_uploader::init(std::function<void()> thread_start_hook) {
  // A second call while the thread exists changes nothing and ignores the new hook.
  if (running.load() || m_thread.joinable()) return true;
  m_thread_start_hook = std::move(thread_start_hook);
  m_lane = m_backend.create_lane != nullptr ? m_backend.create_lane("texture_uploader") : nullptr;
  if (m_lane == nullptr) {
    kavo::core::log()->error("texture_uploader::init: no GPU context for the upload thread");
    return false;
  }
  for (int index = 0; index < static_cast<int>(slot_count); ++index) m_free_slots.push(index);
  running.store(true);
  m_thread = std::thread([this] { run(); });
  return true;
}

void texture_uploader::release() {
  {
    // Taking the gate exclusively waits for pushes that are still copying pixels, so none can
    // queue a slot after the cleanup below. The wake mutex keeps the change of the flag from
    // falling between the thread's test of its condition and its sleep, where the notification
    // would be lost.
    std::unique_lock gate(m_push_gate);
    std::lock_guard lock(m_wake_mutex);
    running.store(false);
  }
  m_wake_cv.notify_all();
  if (m_thread.joinable()) m_thread.join();
  // The thread has been joined, so the slots have no other user. Requests still pending lose their
  // callbacks uncalled, and a texture still held by a slot is released here because nobody
  // received it.
  for (upload_slot& slot : m_slots) {
    if (slot.texture && resource_system::ptr != nullptr) resource_system::ptr->release(slot.texture);
    reset_slot_request(slot);
    if ((slot.staging.native != 0 || slot.staging.mapped != nullptr) && m_backend.release_pixel_buffer) m_backend.release_pixel_buffer(slot.staging);
    slot.staging = {};
    fbvector<uint8_t>().swap(slot.overflow);
  }
  m_staging_bytes.store(0, std::memory_order_relaxed);
  m_free_slots.reset();
  m_pending_slots.reset();
  m_done_slots.reset();
  if (m_lane != nullptr) {
    m_backend.destroy_lane(m_lane);
    m_lane = nullptr;
  }
}

// Only a snapshot: another thread can take the last free slot right after a false, so the result
// of push is what counts. Reports full while the uploader is not running.
bool texture_uploader::queue_full() const { return !running.load() || m_free_slots.empty(); }

void texture_uploader::get_stats(texture_transfer_stats& out) const {
  out.upload_free = m_free_slots.size();
  out.upload_pending = m_pending_slots.size();
  out.upload_done = m_done_slots.size();
  out.upload_staging_bytes = m_staging_bytes.load(std::memory_order_relaxed);
  out.upload_copy_ns = m_copy_ns.load(std::memory_order_relaxed);
  out.upload_write_ns = m_write_ns.load(std::memory_order_relaxed);
  out.uploads_written = m_written.load(std::memory_order_relaxed);
}

// Copies the pixels on the pushing thread, straight into the mapped pixel buffer if it is large
// enough. Otherwise they go to ordinary memory, and upload_one grows the buffer on the thread that
// entered the lane. A slot with a 1 MiB buffer given 4 MiB takes the overflow path once; its next
// 4 MiB request is copied directly, provided the buffer was not given back in between.
bool texture_uploader::stage_pixels(upload_slot& slot) {
  const auto* source = static_cast<const uint8_t*>(slot.desc.data.data);
  if (slot.staging.mapped != nullptr && slot.staging.capacity >= slot.bytes) {
    // The slot's previous upload was fenced and waited for before the slot came back: the GPU is off
    // these bytes.
    copy_upload_pixels(slot.conversion, source, slot.staging.mapped, slot.bytes);
    slot.in_overflow = false;
    return true;
  }
  try {
    slot.overflow.resize(slot.bytes);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  copy_upload_pixels(slot.conversion, source, slot.overflow.data(), slot.bytes);
  slot.in_overflow = true;
  return true;
}

bool texture_uploader::push(texture_transfers::texture_upload_desc request) {
  const uint64_t bytes = upload_request_bytes(request.desc, request.conversion);
  if (bytes == 0) return false;
  // Held shared until the function returns, so pushes can copy in parallel while release waits for
  // all of them.
  std::shared_lock gate(m_push_gate);
  if (!running.load()) return false;
  int index = -1;
  {
    std::lock_guard take(m_take_mutex);
    if (m_free_slots.empty()) return false;
    index = m_free_slots.pop();
  }
  upload_slot& slot = m_slots[index];
  slot.desc = request.desc;
  slot.conversion = request.conversion;
  slot.bytes = bytes;
  const auto copy_start = std::chrono::steady_clock::now();
  const bool staged = stage_pixels(slot);
  m_copy_ns.fetch_add(elapsed_ns(copy_start), std::memory_order_relaxed);
  if (!staged) {
    reset_slot_request(slot);
    m_free_slots.push(index);
    return false;
  }
  // The pixels now live in the slot, so the pointer to the caller's memory is dropped; the caller
  // may free that memory once push returns.
  slot.desc.data = {};
  slot.desc.double_buffered = false;
  slot.callback = std::move(request.callback);
  slot.user_data = request.user_data;
  {
    // Queuing under the wake mutex means the thread either sees the index when it tests its
    // condition or is already waiting when the notification comes.
    std::lock_guard lock(m_wake_mutex);
    m_pending_slots.push(index);
  }
  m_wake_cv.notify_one();
  return true;
}

texture texture_uploader::acquire_texture(const texture_desc& wanted) {
  if (texture_pool::ptr != nullptr) return texture_pool::ptr->get_texture(wanted);
  return resource_system::ptr != nullptr ? resource_system::ptr->new_texture(wanted) : texture{};
}

// Ends a failed request: the callback is destroyed uncalled and a texture already acquired is
// released. The log comes first because the reset clears the description, and the index goes back
// last because a push may claim the slot immediately.
void texture_uploader::drop(upload_slot& slot, int index, const char* why) {
  kavo::core::log()->error("texture_uploader::run: {} for {}x{}x{} format {}; request dropped", why, slot.desc.width,
                           slot.desc.height, slot.desc.depth, slot.desc.pixel_format);
  if (slot.texture && resource_system::ptr != nullptr) resource_system::ptr->release(slot.texture);
  reset_slot_request(slot);
  m_free_slots.push(index);
}

void texture_uploader::upload_one(int index) {
  upload_slot& slot = m_slots[index];
  if (slot.in_overflow) {
    const uint64_t before = slot.staging.capacity;
    const bool reserved = m_backend.reserve_pixel_buffer(slot.staging, slot.bytes);
    // Unsigned arithmetic keeps the total right even if the capacity shrank: going from 4096 to 0
    // adds 2^64 - 4096, which lowers the sum by 4096.
    m_staging_bytes.fetch_add(slot.staging.capacity - before, std::memory_order_relaxed);
    if (!reserved) {
      fbvector<uint8_t>().swap(slot.overflow);
      drop(slot, index, "no pixel buffer");
      return;
    }
    std::memcpy(slot.staging.mapped, slot.overflow.data(), slot.bytes);
    // A one-off: from now on this slot's pixels go straight into the grown pixel buffer.
    fbvector<uint8_t>().swap(slot.overflow);
    slot.in_overflow = false;
  }
  resource_system* resources = resource_system::ptr;
  texture_desc wanted = slot.desc;
  wanted.flags |= texture_flag_pooled;
  // Stored in the slot at once, so that drop can release it if a later step fails.
  slot.texture = resources != nullptr ? acquire_texture(wanted) : texture{};
  if (!slot.texture) {
    drop(slot, index, "no texture");
    return;
  }
  // Reshapes a pooled texture that differs from the request in anything its storage depends on.
  resources->update_texture(slot.texture, wanted);
  const auto write_start = std::chrono::steady_clock::now();
  if (!m_backend.write_texture(slot.staging.native, slot.texture, slot.desc)) {
    drop(slot, index, "the texture could not be written");
    return;
  }
  // The receiver may read the texture on another context: it must be complete before it is handed on.
  if (!m_backend.finish_writes()) {
    drop(slot, index, "the upload did not complete");
    return;
  }
  // Time and count grow only for completed uploads, so their quotient is the mean write time of a
  // successful one.
  m_write_ns.fetch_add(elapsed_ns(write_start), std::memory_order_relaxed);
  m_written.fetch_add(1, std::memory_order_relaxed);
  slot.fence = resources->new_fence();
  m_done_slots.push(index);
}

void texture_uploader::deliver_done() {
  while (!m_done_slots.empty()) {
    const int index = m_done_slots.front();
    upload_slot& slot = m_slots[index];
    if (slot.fence && resource_system::ptr != nullptr) resource_system::ptr->release(slot.fence);
    slot.fence = {};
    m_done_slots.pop();
    // The callback and result are taken out and the slot is freed before the call, so a slow
    // callback does not hold the slot and one that pushes again can already use it. Without a
    // callback nobody would own the texture, so it is released instead.
    auto callback = std::move(slot.callback);
    const texture_transfers::texture_upload_result result{slot.texture, slot.user_data};
    reset_slot_request(slot);
    m_free_slots.push(index);
    if (callback) {
      try {
        callback(result);
      } catch (const std::exception& e) {
        kavo::core::log()->error("texture_uploader::run callback exception {}", e.what());
      } catch (...) {
        kavo::core::log()->error("texture_uploader::run callback: unknown exception");
      }
    } else if (resource_system::ptr != nullptr) {
      resource_system::ptr->release(result.texture);
    }
  }
}

void texture_uploader::run() {
  kavo::core::utils::set_thread_name("kavo::system::texture_uploader");
  try {
    if (m_thread_start_hook) m_thread_start_hook();
  } catch (const std::exception& e) {
    kavo::core::log()->error("texture_uploader::run thread hook exception {}", e.what());
  }
  // Without a context the loop still runs and drops each request, so that slots return to the free
  // list instead of staying occupied.
  const bool lane_ok = m_backend.enter_lane(m_lane);
  if (!lane_ok) kavo::core::log()->error("texture_uploader::run: no GPU context; uploads are dropped");
  auto last_upload = std::chrono::steady_clock::now();
  while (running.load()) {
    // One request per pass, delivered before the next is written, so a finished texture does not
    // wait for the rest of the queue. If more are pending, the wait below returns at once.
    if (!m_pending_slots.empty()) {
      const int index = m_pending_slots.pop();
      if (lane_ok) {
        upload_one(index);
      } else {
        drop(m_slots[index], index, "no GPU context");
      }
      last_upload = std::chrono::steady_clock::now();
    }
    deliver_done();
    const bool kept = m_staging_bytes.load(std::memory_order_relaxed) != 0;
    if (kept && m_pending_slots.empty() && std::chrono::steady_clock::now() - last_upload >= staging_idle_release)
      release_idle_staging();
    std::unique_lock lock(m_wake_mutex);
    const auto woken = [this] { return !running.load() || !m_pending_slots.empty(); };
    // While pixel buffers are kept, the thread also wakes when they have been idle long enough.
    if (m_staging_bytes.load(std::memory_order_relaxed) != 0) {
      // The deadline counts from the last upload, not from now, so waking early does not extend
      // the idle period. Once it passes, the next turn of the loop gives the buffers back.
      m_wake_cv.wait_until(lock, last_upload + staging_idle_release, woken);
    } else {
      m_wake_cv.wait(lock, woken);
    }
  }
  if (lane_ok) m_backend.leave_lane(m_lane);
}

void texture_uploader::release_idle_staging() {
  // With the take mutex held no push can claim a slot: the free ones come out, give their buffers back
  // and go back in the order they came out.
  std::lock_guard take(m_take_mutex);
  int taken[slot_count];
  uint32_t count = 0;
  while (!m_free_slots.empty() && count < slot_count) taken[count++] = m_free_slots.pop();
  uint64_t released = 0;
  for (uint32_t i = 0; i < count; ++i) {
    upload_slot& slot = m_slots[taken[i]];
    // Slots without a buffer have nothing to give back; slots holding a request are not among the
    // taken ones, so their buffers stay and remain counted in the total.
    if (slot.staging.native == 0 && slot.staging.mapped == nullptr) continue;
    released += slot.staging.capacity;
    if (m_backend.release_pixel_buffer) m_backend.release_pixel_buffer(slot.staging);
    slot.staging = {};
  }
  while (count > 0) m_free_slots.push(taken[--count]);
  if (released == 0) return;
  m_staging_bytes.fetch_sub(released, std::memory_order_relaxed);
  kavo::core::log()->info("texture_uploader: {:.1f} MiB of pixel buffers given back after a pause of the uploads",
                          static_cast<double>(released) / 1048576.0);
}

namespace texture_transfers {

// Refuses while no uploader exists; the request, with its callback, is then destroyed when the
// call ends.
bool upload(texture_upload_desc request) {
  return texture_uploader::ptr != nullptr && texture_uploader::ptr->push(std::move(request));
}

bool upload_queue_full() { return texture_uploader::ptr == nullptr || texture_uploader::ptr->queue_full(); }

}  // namespace texture_transfers
}  // namespace kavo::system
