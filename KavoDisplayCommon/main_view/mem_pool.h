#pragma once
// The receive pool that the main view lends the frame link's subscriber: 32 slots, each holding the
// memory-pool buffers of one frame being received. A payload the subscriber received is kept as it
// is, a range the memory pool adopts, rather than copied. A finalised frame's payload goes on to the
// frame callback (the main view's queue), which owns it from then on; the audio part is not passed on.
// request, finalize and cancel come from the subscriber's receive thread.
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/fbstring.h"
#include "network/memory_pool.h"
#include "system/range.h"
#include "system/tasks/ring_buffer.h"

namespace kd {

class mem_pool final : public kavo::network::memory_pool {
 public:
  static constexpr uint32_t slot_count = 32;
  using frame_callback = std::function<void(kavo::system::range data, const kavo::network::image_header& header)>;

  explicit mem_pool(frame_callback callback);
  ~mem_pool() override = default;
  mem_pool(const mem_pool&) = delete;
  mem_pool& operator=(const mem_pool&) = delete;

  // The slot id, or -1 with "No buffers available" when every slot is lent. `data` (and `audio` for a
  // non-zero audio size) is null when the memory pool refused the size; the subscriber then cancels.
  int request(uint8_t** data, size_t size, uint8_t** audio, size_t audio_size, bool flag) override;
  // The same with the payload's own bytes as the slot's frame; a refused request releases them.
  int adopt(kavo::network::received_bytes payload, uint8_t** data, uint8_t** audio, size_t audio_size,
            bool flag) override;
  // An id outside the slots (the subscriber's -1 for a rejected header) does nothing.
  void finalize(int id, const kavo::network::image_header& header) override;
  void cancel(int id) override;

  // Slots not lent at the moment.
  uint32_t free_slots() const { return free_ring.size(); }
  // The ids of the slots not lent, read in one pass under the free ring's lock, so the picture is one
  // moment's while the receive thread lends and takes back slots. Any thread.
  std::bitset<slot_count> free_slot_ids() const;
  // Requests refused because every slot was lent: frames the subscriber had to drop. Any thread.
  uint64_t refused_requests() const { return refused.load(std::memory_order_relaxed); }

 private:
  // A free slot with its audio range lent, or -1 (counted and logged) when every slot is lent.
  int take_slot(uint8_t** audio, size_t audio_size);

  kavo::system::ring_buffer<int, slot_count> free_ring;
  kavo::fbvector<kavo::system::range> frame_ranges;
  kavo::fbvector<kavo::system::range> audio_ranges;
  frame_callback callback;
  std::atomic<uint64_t> refused{0};
};

}  // namespace kd
