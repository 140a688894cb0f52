/*
 * Lends numbered slots to a receiver and tracks the buffers behind each one. A slot id leaves the
 * free ring through take_slot, which request and adopt share, and comes back through finalize or
 * cancel, so each lent id must be ended exactly once: a second call would put it in the ring twice
 * and two frames could then share it.
 */
#include "KavoDisplayCommon/main_view/mem_pool.h"

#include <utility>

#include "core/log/logger.h"
#include "network/wire/fps_utils.h"
#include "system/memory/memory_pool.h"

namespace kd {
namespace {

using kavo::network::fps;

bool valid_slot(int id) { return id >= 0 && static_cast<uint32_t>(id) < mem_pool::slot_count; }

// A header that claims no rate (fps_none, or an override of 0) is shown at 25 frames per second.
bool claims_no_rate(const kavo::network::image_header& header) {
  const auto index = static_cast<int32_t>(header.fps);
  // Tested before the table, since an override carries its rate in fps_value. An index outside 0
  // to 10 counts as a claimed rate, which keeps the lookup inside the entries it may read.
  if (header.fps == fps::fps_override) return header.fps_value == 0.0;
  if (index < 0 || index > 10) return false;
  return kavo::network::fps_utils::fps_num_den[static_cast<size_t>(index)].first == 0.0;
}

void give_back(kavo::system::range& range) {
  if (kavo::system::memory_pool::ptr != nullptr) kavo::system::memory_pool::ptr->give_back(range);
  // Emptied even when there is no memory pool, so a slot back in the ring holds no stale pointer.
  range = {};
}

}  // namespace

mem_pool::mem_pool(frame_callback on_frame)
    : frame_ranges(slot_count), audio_ranges(slot_count), callback(std::move(on_frame)) {
  for (uint32_t id = 0; id < slot_count; ++id) free_ring.push(static_cast<int>(id));
}

int mem_pool::take_slot(uint8_t** audio, size_t audio_size) {
  if (free_ring.empty()) {
    refused.fetch_add(1, std::memory_order_relaxed);
    kavo::core::log()->debug("No buffers available");
    return -1;
  }
  const int id = free_ring.pop();
  if (audio_size != 0) {
    auto* pool = kavo::system::memory_pool::ptr;
    kavo::system::range& sound = audio_ranges[static_cast<size_t>(id)];
    sound = pool != nullptr ? pool->alloc(audio_size, "mem_pool audio") : kavo::system::range{};
    if (audio != nullptr) *audio = static_cast<uint8_t*>(sound.data);
  }
  return id;
}

int mem_pool::request(uint8_t** data, size_t size, uint8_t** audio, size_t audio_size, bool /*flag*/) {
  const int id = take_slot(audio, audio_size);
  // On refusal neither output pointer is written, so the caller has to look at the id first.
  if (id < 0) return -1;
  auto* pool = kavo::system::memory_pool::ptr;
  kavo::system::range& frame = frame_ranges[static_cast<size_t>(id)];
  frame = pool != nullptr ? pool->alloc(size, "mem_pool frame") : kavo::system::range{};
  if (data != nullptr) *data = static_cast<uint8_t*>(frame.data);
  return id;
}

int mem_pool::adopt(kavo::network::received_bytes payload, uint8_t** data, uint8_t** audio, size_t audio_size,
                    bool /*flag*/) {
  const int id = take_slot(audio, audio_size);
  kavo::system::range frame;
  // The payload's release has one owner on each path: the adopted range, or the direct call below.
  // With a slot but no memory pool the payload is released here, and the slot stays lent with an
  // empty frame until finalize or cancel.
  if (id >= 0 && kavo::system::memory_pool::ptr != nullptr)
    frame = kavo::system::memory_pool::adopt(payload.data, payload.size, payload.release, payload.owner);
  else if (payload.release != nullptr)
    payload.release(payload.owner);
  if (data != nullptr) *data = static_cast<uint8_t*>(frame.data);
  if (id >= 0) frame_ranges[static_cast<size_t>(id)] = frame;
  return id;
}

void mem_pool::finalize(int id, const kavo::network::image_header& header) {
  if (!valid_slot(id)) return;
  kavo::system::range& frame = frame_ranges[static_cast<size_t>(id)];
  if (callback) {
    kavo::network::image_header delivered;
    delivered.copy_from(header);
    if (claims_no_rate(delivered)) delivered.fps = fps::fps_25;
    // The exchange empties the slot before the callback runs, leaving the callback's range as the
    // sole reference.
    callback(std::exchange(frame, {}), delivered);
  } else {
    give_back(frame);
  }
  give_back(audio_ranges[static_cast<size_t>(id)]);
  // Last, because an id in the ring may be lent again and its ranges must be empty by then.
  free_ring.push(id);
}

std::bitset<mem_pool::slot_count> mem_pool::free_slot_ids() const {
  std::bitset<slot_count> free;
  free_ring.for_each([&free](int id) {
    if (valid_slot(id)) free.set(static_cast<size_t>(id));
  });
  return free;
}

void mem_pool::cancel(int id) {
  if (!valid_slot(id)) return;
  give_back(frame_ranges[static_cast<size_t>(id)]);
  give_back(audio_ranges[static_cast<size_t>(id)]);
  free_ring.push(id);
}

}  // namespace kd
