#pragma once
// The order in which the NDI feed's frames go into the output: the order they were shown, whatever the
// order their read-backs complete in (two batches on the GPU, the main-thread queue between the
// downloader and the completion). Each read-back takes the next sequence as it starts; its completion
// hands in its frame, or nothing when the read-back failed. A frame whose turn has come is released at
// once, with every held frame after it that is now in turn; a frame that came early is held until the
// ones before it came.
//
// Holding is bounded: with max_held completions waiting, the earliest read-back still missing is given
// up. When it does complete, it is late: it is dropped and counted, never sent after a later frame.
//
// One thread (the main thread, where the read-backs start and complete).
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kd {

template <class Frame>
class ndi_push_order {
 public:
  // About a third of a second at 50 fps: far more than two read-back batches in flight hold.
  static constexpr size_t max_held = 16;

  struct released {
    std::vector<Frame> in_turn;  // oldest first
    uint32_t late = 0;           // frames dropped because a later one had gone out already
  };

  // The sequence of a read-back that starts now.
  uint64_t take() { return next_sequence_++; }

  // The completion of read-back `sequence`: its frame, or nothing when it failed.
  released complete(uint64_t sequence, std::optional<Frame> frame) {
    released out;
    // Given up before it came, or a sequence never taken or already completed: refused.
    if (sequence < next_due_ || sequence >= next_sequence_ || held_.count(sequence) != 0) {
      if (frame) out.late = 1;
      return out;
    }
    held_.emplace(sequence, std::move(frame));
    release_in_turn(out);
    while (held_.size() >= max_held) {
      next_due_ = held_.begin()->first;
      release_in_turn(out);
    }
    return out;
  }

  // Completions waiting for an earlier one.
  size_t held() const { return held_.size(); }

  // Drops what is held (shutdown); the sequences taken stay taken.
  void clear() {
    held_.clear();
    next_due_ = next_sequence_;
  }

 private:
  void release_in_turn(released& out) {
    while (!held_.empty() && held_.begin()->first == next_due_) {
      if (held_.begin()->second) out.in_turn.push_back(std::move(*held_.begin()->second));
      held_.erase(held_.begin());
      ++next_due_;
    }
  }

  uint64_t next_sequence_ = 0;
  uint64_t next_due_ = 0;
  std::map<uint64_t, std::optional<Frame>> held_;
};

}  // namespace kd
