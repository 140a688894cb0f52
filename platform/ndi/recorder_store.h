#pragma once
// The recorder's state, shared by its NDI calls (recorder_calls.cpp) and its inspection functions
// (ndi_recorder.h). Everything in the store is covered by its one mutex; a send waits (at a gate, for
// its clock) with the mutex released, so senders on other threads and the inspecting test go on.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/ndi/ndi_recorder.h"
#include "platform/ndi/send_clock.h"

namespace kavo::platform::ndi {

struct recorder_sender {
  recorder::sender_record record;
  send_clock video_clock;
  send_clock audio_clock;
  bool has_sent = false;
  steady_time first_send_at{};  // the origin of its synthesized timecodes
};

struct recorder_gate {
  bool held = false;
  std::size_t waiting = 0;
};

struct recorder_store {
  std::mutex lock;
  std::condition_variable gate_opened;
  // Keyed by the handle given out, which is only ever compared: a handle the recorder does not hold
  // (never made, or destroyed) is refused instead of followed. A send in flight keeps its sender alive
  // through a destroy on another thread.
  std::map<std::uintptr_t, std::shared_ptr<recorder_sender>> senders;
  std::uint64_t senders_made = 0;
  std::deque<recorder::video_send> video;
  std::deque<recorder::audio_send> audio;
  std::uint64_t video_sequence = 0;
  std::uint64_t audio_sequence = 0;
  recorder::counters counts;
  fbstring last_refusal;
  recorder::capture_options capture;
  recorder_gate video_gate;
  recorder_gate audio_gate;
};

// The process's one store; never destroyed, so a send still running at exit finds it.
recorder_store& the_recorder_store();

recorder_gate& gate_of(recorder_store& store, recorder::send_kind kind);

// Counts a refused call and keeps its reason; the store's mutex is held.
void refuse_locked(recorder_store& store, fbstring reason);

}  // namespace kavo::platform::ndi
