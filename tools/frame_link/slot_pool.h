#pragma once
// A receive-buffer owner for a frame subscriber: a fixed number of slots whose buffers keep their
// capacity between frames. Finalised frames are handed to `on_frame` on the subscriber's receive thread.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "network/memory_pool.h"

namespace kavo::tools {

struct received_frame {
  const network::image_header& header;
  const uint8_t* data;
  size_t size;
  const uint8_t* audio;
  size_t audio_size;
};

class slot_pool final : public network::memory_pool {
 public:
  using frame_handler = std::function<void(const received_frame&)>;
  using rejected_handler = std::function<void(const network::image_header&)>;

  explicit slot_pool(frame_handler on_frame, rejected_handler on_rejected = {}, int slot_count = 32);

  int request(uint8_t** data, size_t size, uint8_t** audio, size_t audio_size, bool flag) override;
  void finalize(int id, const network::image_header& header) override;
  void cancel(int id) override;

  int free_slots() const;

 private:
  struct slot {
    std::vector<uint8_t> data;
    std::vector<uint8_t> audio;
    bool lent = false;
  };
  bool is_lent(int id) const;
  void give_back(int id);

  mutable std::mutex lock;
  std::vector<slot> slots;
  std::vector<int> free_ids;
  frame_handler on_frame;
  rejected_handler on_rejected;
};

}  // namespace kavo::tools
