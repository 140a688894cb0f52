#include "OFX/src/cl/cl_read_completion.h"

#include "OFX/src/cl/cl_error_text.h"
#include "OFX/src/cl/cl_test_switches.h"
#include "core/log/logger.h"

using kavo::core::log;

namespace {

void CL_CALLBACK on_read_done(cl_event, cl_int status, void* data) {
  std::unique_ptr<cl_read_in_flight> job(static_cast<cl_read_in_flight*>(data));
  job->finished = true;
  try {
    if (status == CL_COMPLETE && job->completion) {
      if (!job->sender || !job->sender->post(std::move(job->completion)))
        log()->debug("OpenCLProcessor: a frame read back while unloading is not sent");
    } else if (status < 0) {
      log()->error("OpenCLProcessor: the read of a compacted frame failed [{}] - {}; the frame is not sent", status,
                   cl_error_name(status));
    }
  } catch (const std::exception& e) {
    log()->error("OpenCLProcessor: a frame's completion failed: {}", e.what());
  } catch (...) {
    log()->error("OpenCLProcessor: a frame's completion failed");
  }
}

}  // namespace

cl_read_in_flight::~cl_read_in_flight() {
  const cl_api* cl = opencl();
  if (read != nullptr && cl != nullptr) {
    // The callback never waits: its read has ended.
    if (!finished) cl->WaitForEvents(1, &read);
    cl->ReleaseEvent(read);
  }
}

bool hand_read_to_callback(std::unique_ptr<cl_read_in_flight> job, char* error, size_t capacity) {
  const cl_api* cl = opencl();
  cl_int status = CL_INVALID_EVENT;
  if (cl != nullptr && job->read != nullptr) {
    status = cl_faults().callback_refused.load()
                 ? CL_OUT_OF_HOST_MEMORY
                 : cl->SetEventCallback(job->read, CL_COMPLETE, &on_read_done, job.get());
  }
  if (CheckError(status, "Unable to set event callback", error, capacity)) return false;
  static_cast<void>(job.release());  // the callback owns it now
  return true;
}
