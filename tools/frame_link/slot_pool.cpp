/*
 * Lends numbered slots of data and audio buffers to be filled, then passes them to a frame
 * handler. After request hands out an id, finalize delivers the frame or cancel drops it, and both
 * return the slot for reuse. The lock guards the bookkeeping but is not held during handler calls.
 */
#include "tools/frame_link/slot_pool.h"

#include "core/log/logger.h"

namespace kavo::tools {

slot_pool::slot_pool(frame_handler frame, rejected_handler rejected, int slot_count)
    : slots(static_cast<size_t>(slot_count)), on_frame(std::move(frame)), on_rejected(std::move(rejected)) {
  // With three slots the list is 2, 1, 0, so the first request takes 0 from the back.
  for (int id = slot_count - 1; id >= 0; --id) free_ids.push_back(id);
}

int slot_pool::request(uint8_t** data, size_t size, uint8_t** audio, size_t audio_size, bool) {
  std::lock_guard guard(lock);
  if (free_ids.empty()) {
    core::log()->debug("No buffers available");
    return -1;
  }
  const int id = free_ids.back();
  free_ids.pop_back();
  slot& s = slots[static_cast<size_t>(id)];
  s.lent = true;
  s.data.resize(size);
  s.audio.resize(audio_size);
  *data = s.data.data();
  if (audio_size != 0 && audio != nullptr) *audio = s.audio.data();
  return id;
}

void slot_pool::finalize(int id, const network::image_header& header) {
  if (!is_lent(id)) {
    // A negative id, as request returns when no slot is free, reports a rejected frame; other ids
    // not on loan are ignored.
    if (id < 0 && on_rejected) on_rejected(header);
    return;
  }
  network::image_header delivered;
  delivered.copy_from(header);
  // A sender that names no rate is shown at 25 frames per second.
  const bool no_rate = delivered.fps == network::fps::fps_none ||
                       (delivered.fps == network::fps::fps_override && delivered.fps_value == 0.0);
  if (no_rate) delivered.fps = network::fps::fps_25;
  const slot& s = slots[static_cast<size_t>(id)];
  // The slot stays lent during the call, so no request can resize these buffers until the handler
  // returns.
  if (on_frame) on_frame({delivered, s.data.data(), s.data.size(), s.audio.data(), s.audio.size()});
  give_back(id);
}

void slot_pool::cancel(int id) {
  if (is_lent(id)) give_back(id);
}

int slot_pool::free_slots() const {
  std::lock_guard guard(lock);
  return static_cast<int>(free_ids.size());
}

bool slot_pool::is_lent(int id) const {
  std::lock_guard guard(lock);
  return id >= 0 && static_cast<size_t>(id) < slots.size() && slots[static_cast<size_t>(id)].lent;
}

void slot_pool::give_back(int id) {
  std::lock_guard guard(lock);
  slots[static_cast<size_t>(id)].lent = false;
  free_ids.push_back(id);
}

}  // namespace kavo::tools
