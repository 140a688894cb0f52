#pragma once
// The processor of the OpenCL render path: the host hands the plug-in cl_mem buffers of width x height
// RGBA float pixels (rows of exactly width x 16 bytes) and its command queue. The pass-through is a
// buffer copy; the compaction is CompactKernel (cl/compact_kernel_cl.h) into d_frame, read back into
// the publisher's host buffer without waiting, and the read event's callback hands the frame's send to
// the processor's send worker (cl/cl_read_completion.h). Nothing waits for the device on the render thread.
//
// Image arguments are cl_mem handles and the queue argument the host's cl_command_queue. A context per
// queue (cl/ocl_context.h) is made at the queue's first use, program build included, and kept, with the
// queue retained, until release; a queue whose program did not build keeps its context (its build log
// printed and reported once), and its compactions fail.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "OFX/src/ProcessorBase.h"
#include "OFX/src/cl/cl_api.h"
#include "OFX/src/send_worker.h"

struct OCLContext;

class OpenCLProcessor final : public ProcessorBase {
 public:
  OpenCLProcessor();
  ~OpenCLProcessor();
  OpenCLProcessor(const OpenCLProcessor&) = delete;
  OpenCLProcessor& operator=(const OpenCLProcessor&) = delete;

  void run_display(void* queue, const float* source, float* destination, int width, int height, char* error,
                   size_t capacity) override;
  void run_compact(void* queue, const frame_view& input, uint8_t* output, int small_width, int small_height,
                   int bytes_per_pixel, char* error, size_t capacity, std::function<void()> completion) override;
  void copy_in_out(void* queue, const float* source, float* destination, int width, int height) override;

  // The pass-through: both buffers checked to hold width x height pixels, then one buffer copy on the
  // queue. False with the reason in `error` when it was not enqueued. `error` may also receive the
  // build log of a context made on the way (the copy needs no kernel, and goes on).
  bool copy_frame(cl_command_queue queue, cl_mem source, cl_mem output, int width, int height, char* error,
                  size_t capacity);

  // The queue's context, made on first use; null with the reason in `error`.
  std::shared_ptr<OCLContext> get_context(cl_command_queue queue, char* error, size_t capacity);

  // Forgets every context and stops the send worker (sends still queued are dropped); frames in flight
  // keep their events and finish unsent.
  void release();

 private:
  void load_kernels(OCLContext& context, char* error, size_t capacity);

  std::mutex lock_;  // over the map; held across a context's creation, program build included
  std::map<cl_command_queue, std::shared_ptr<OCLContext>> contexts_;
  // The frames' sends, in the order their reads complete.
  std::shared_ptr<send_worker> sender_ = std::make_shared<send_worker>("OpenCLProcessor::send");
};
