#pragma once
// One compaction's non-blocking read of d_frame into the publisher's host buffer, from its enqueue to the
// end of its event callback. The callback runs on a thread of the OpenCL runtime, or at once on the
// render's thread when the read ended before the callback was registered: either way it only hands the
// completion (the frame's send) to the processor's send worker when the read completed, so the send
// never holds up a render or the runtime, and lets nothing escape. The completion carries the frame's
// place in flight, so the unload's bounded wait covers it until the send has run or been dropped.
//
// When the callback cannot be registered the read is still queued and the device still writes into the
// host buffer that the completion's frame holds: the read's event is waited for before the completion
// (and with it the buffer) goes.
#include <cstddef>
#include <functional>
#include <memory>

#include "OFX/src/cl/cl_api.h"
#include "OFX/src/send_worker.h"

struct cl_read_in_flight {
  cl_event read = nullptr;  // owned
  std::function<void()> completion;
  std::shared_ptr<send_worker> sender;  // shared: a callback may outlive the processor's release
  bool finished = false;  // the runtime is done with the host buffer
  cl_read_in_flight() = default;
  cl_read_in_flight(const cl_read_in_flight&) = delete;
  cl_read_in_flight& operator=(const cl_read_in_flight&) = delete;
  ~cl_read_in_flight();  // waits for an unfinished read, releases the event, then drops the completion
};

// Hands `job` to the read event's callback; false with the error text set when the callback cannot be
// registered (the job then waits for its read and goes unrun).
bool hand_read_to_callback(std::unique_ptr<cl_read_in_flight> job, char* error, size_t capacity);
