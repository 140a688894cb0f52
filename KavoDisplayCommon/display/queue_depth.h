#pragma once
// How deep the display thread lets the frame queue run, which is the latency the road keeps. The
// start timer lets the stream show once more than 2 frames wait; 3 frames are then the depth that
// absorbs the jitter of arrivals. A backlog beyond it (a burst at the stream's start, a stall of the
// machine, a sender whose clock runs a little fast) would otherwise stay for good: the display thread
// takes one frame a period, so frames would leave only at the queue's bound.
//
// A backlog is told from jitter by lasting: every one of `patience` iterations in a row found more
// frames due than the depth. A small one (at most `slack` frames over) is shown away: the next
// iterations wait half a period, two for each frame over, so every frame is still shown. A larger
// one is caught up at once: the display thread shows the earliest due frame and gives back the older
// ones beyond the depth, as many as the fewest due in those iterations exceeded it, so that a burst
// that is already draining is not cut twice.
//
// "Due" frames are those the hold-back D lets go: all of them without a hold-back, else those at
// least D old, so the frames younger than D never count against the depth.
#include <cstddef>
#include <cstdint>

namespace kd {

struct queue_depth {
  static constexpr size_t depth = 3;
  static constexpr size_t slack = 2;
  static constexpr uint32_t patience = 6;

  uint32_t over_for = 0;     // iterations in a row with more than `depth` frames due
  size_t fewest_due = 0;     // the fewest due frames over those iterations
  uint32_t hurry_left = 0;   // iterations still to wait half a period

  // The stream starts showing: what earlier iterations saw no longer counts.
  void restart();
  // One display iteration that found `due` frames: how many of the oldest after the earliest to give
  // back before showing the earliest. 0 while the backlog is within the depth, has not lasted, or is
  // small enough to be shown away.
  size_t give_back(size_t due);
  // Whether this iteration's wait is half a period (and one fewer such wait is left).
  bool hurry();
};

}  // namespace kd
