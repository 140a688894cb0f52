#pragma once
// What the display road has counted since start, read in one pass for a trace line: the frames shown
// and lost by cause, what the frame link refused or dropped, and the objects the road holds at the
// moment (textures and pool buffers), which come back to their level whenever the stream is quiet.
#include <array>
#include <cstdint>
#include <string>

#include "KavoDisplayCommon/display/frame_losses.h"

namespace kd {

class MainView;

struct road_counts {
  uint64_t displayed = 0;                          // frames taken off the road for display
  std::array<uint64_t, frame_loss_causes> lost{};  // by cause, in frame_loss order
  uint64_t pool_refused = 0;                       // receive requests refused with every slot lent
  // The frame socket's subscriber of the moment (each connection starts a new one from 0).
  uint64_t link_no_buffer = 0;
  uint64_t link_refused_header = 0;
  uint64_t link_refused_limits = 0;
  uint64_t link_refused_parts = 0;
  int link_state = 0;            // MainView::connection_state
  uint64_t textures = 0;         // live textures with a reference
  uint64_t textures_pooled = 0;  // live textures waiting in the texture pool
  uint64_t memory_ranges = 0;    // memory-pool buffers lent out
  uint32_t receive_slots = 0;    // receive-pool slots lent out
};

// Main thread (the connection and the GPU system's figures are read there).
road_counts read_road_counts(MainView& view);

// "counts <now_ns>" and " <key>=<value>" for each member above, in their order, the causes by their
// keys: late, queue_full, upload_refused, decode_failed, stream_end. No line end.
std::string road_counts_line(int64_t now_ns, const road_counts& counts);

}  // namespace kd
