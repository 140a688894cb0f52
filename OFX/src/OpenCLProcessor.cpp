/*
 * Copies an RGBA float frame from one OpenCL buffer to another on the caller's queue, and compacts
 * a frame into packed 10-bit words that are read back to host memory without blocking. Both paths
 * first call get_context, which keeps one context per queue in a map under lock_. A compaction
 * then takes that context's own lock, because the queue's frames share d_frame and the kernel's
 * arguments, and finally hands the read event and the completion to a callback. Failures travel as
 * text in the caller's buffer; run_compact has no other way to report them.
 */
#include "OFX/src/OpenCLProcessor.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "OFX/src/cl/cl_error_text.h"
#include "OFX/src/cl/cl_read_completion.h"
#include "OFX/src/cl/compact_kernel_cl.h"
#include "OFX/src/cl/ocl_context.h"
#include "core/log/logger.h"

using kavo::core::log;

namespace {

constexpr int packed_mode = 10;  // CompactKernel's bpp_small for packed 10-bit words

// A device buffer that holds fewer bytes than the frame needs would have the copy or the kernel reach
// past it.
bool holds_bytes(const cl_api& cl, cl_mem buffer, size_t bytes, const char* which, char* error, size_t capacity) {
  size_t size = 0;
  // CheckError is true for a failed status, so a buffer whose size cannot be asked is refused like
  // one that is too small.
  if (CheckError(cl.GetMemObjectInfo(buffer, CL_MEM_SIZE, sizeof(size), &size, nullptr), which, error, capacity))
    return false;
  // A larger buffer passes. A 1920 x 1080 frame at 16 bytes per pixel needs 33,177,600 bytes.
  if (size >= bytes) return true;
  char text[256];
  std::snprintf(text, sizeof(text), "%s holds %zu bytes, fewer than the frame's %zu", which, size, bytes);
  write_cl_text(text, error, capacity);
  return false;
}

// The smallest multiple not below the value: 1000 with 256 gives (1000 + 255) / 256 = 4, so 1024,
// and 1024 stays 1024. A multiple of 0 returns the value as it is instead of dividing by zero.
size_t rounded_up(size_t value, size_t multiple) {
  return multiple == 0 ? value : (value + multiple - 1) / multiple * multiple;
}

}  // namespace

// The format given to the base is 4 bytes per pixel, the one size run_compact accepts.
OpenCLProcessor::OpenCLProcessor() : ProcessorBase(kavo::network::pixel_format::BGRA_2_10_10_10) {}

OpenCLProcessor::~OpenCLProcessor() { release(); }

// Lookup, creation and insertion share one hold of lock_, so two threads bringing the same new
// queue build one context. A failed query or retain leaves the map unchanged and the next call
// tries again, while a context whose kernels failed to build is kept and not rebuilt.
std::shared_ptr<OCLContext> OpenCLProcessor::get_context(cl_command_queue queue, char* error, size_t capacity) {
  const cl_api* cl = opencl();
  if (cl == nullptr) {
    write_cl_text("OpenCLProcessor: no OpenCL loader", error, capacity);
    return nullptr;
  }
  std::lock_guard guard(lock_);
  // The caller gets a share of the context, so one in use outlives release emptying the map.
  if (auto found = contexts_.find(queue); found != contexts_.end()) return found->second;
  auto context = std::make_shared<OCLContext>();
  if (CheckError(cl->GetCommandQueueInfo(queue, CL_QUEUE_DEVICE, sizeof(cl_device_id), &context->device, nullptr),
                 "Unable to get the command queue", error, capacity))
    return nullptr;
  if (CheckError(cl->GetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof(cl_context), &context->context, nullptr),
                 "Unable to get the command queue #2", error, capacity))
    return nullptr;
  cl_command_queue_properties properties = 0;
  if (CheckError(cl->GetCommandQueueInfo(queue, CL_QUEUE_PROPERTIES, sizeof(properties), &properties, nullptr),
                 "Unable to get the command queue #3", error, capacity))
    return nullptr;
  context->out_of_order = (properties & CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE) != 0;
  // Held while the context is: the map's key cannot be reused for another queue meanwhile.
  if (CheckError(cl->RetainCommandQueue(queue), "Unable to retain the command queue", error, capacity)) return nullptr;
  // Set only after the retain succeeded: a non-null queue here means the context holds a reference
  // to it.
  context->queue = queue;
  // The outcome is not tested here. Without compact_kernel, run_compact reports CL_INVALID_KERNEL
  // on each frame, while copy_frame needs no kernel and still works.
  load_kernels(*context, error, capacity);
  contexts_.emplace(queue, context);
  return context;
}

void OpenCLProcessor::load_kernels(OCLContext& context, char* error, size_t capacity) {
  // get_context has already found the loader non-null before calling.
  const cl_api& cl = *opencl();
  log()->info("OpenCLProcessor::load_kernels: building the kernels for a new command queue");
  size_t length = 0;
  const char* source = compact_kernel_cl_source(length);
  cl_int status = CL_SUCCESS;
  context.program = cl.CreateProgramWithSource(context.context, 1, &source, &length, &status);
  if (CheckError(status, "Unable to get the program", error, capacity)) return;
  // With no callback the build is over when this returns. Its status is not used, because the
  // build status asked next decides and leads to the log.
  cl.BuildProgram(context.program, 1, &context.device, nullptr, nullptr, nullptr);
  cl_build_status built = CL_BUILD_NONE;
  if (CheckError(cl.GetProgramBuildInfo(context.program, context.device, CL_PROGRAM_BUILD_STATUS, sizeof(built),
                                        &built, nullptr),
                 "Unable to get build info", error, capacity))
    return;
  if (built != CL_BUILD_SUCCESS) {
    size_t log_size = 0;
    if (CheckError(cl.GetProgramBuildInfo(context.program, context.device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &log_size),
                   "Unable to get build info #2", error, capacity))
      return;
    // One zeroed byte more than reported, so the text ends even if the log came without a
    // terminator.
    std::vector<char> build_log(log_size + 1, '\0');
    if (CheckError(cl.GetProgramBuildInfo(context.program, context.device, CL_PROGRAM_BUILD_LOG, log_size,
                                          build_log.data(), nullptr),
                   "Unable to get build info #3", error, capacity))
      return;
    std::printf("BUILD LOG:\n%s\n", build_log.data());
    std::fflush(stdout);
    write_cl_text(build_log.data(), error, capacity);
    log()->error("OpenCLProcessor::load_kernels: the kernels do not build; this queue's frames are not published");
    return;
  }
  context.compact_kernel = cl.CreateKernel(context.program, "CompactKernel", &status);
  if (CheckError(status, "Unable to create the CompactKernel", error, capacity)) return;
  // A failure here skips the size queries below but leaves compact_kernel usable by run_compact.
  context.display_kernel = cl.CreateKernel(context.program, "KavoDisplayKernel", &status);
  if (CheckError(status, "Unable to create the KavoDisplayKernel", error, capacity)) return;
  cl.GetKernelWorkGroupInfo(context.compact_kernel, context.device, CL_KERNEL_WORK_GROUP_SIZE,
                            sizeof(context.compact_group_size), &context.compact_group_size, nullptr);
  cl.GetKernelWorkGroupInfo(context.display_kernel, context.device, CL_KERNEL_WORK_GROUP_SIZE,
                            sizeof(context.display_group_size), &context.display_group_size, nullptr);
  log()->info("OpenCLProcessor::load_kernels: work-group sizes CompactKernel {} KavoDisplayKernel {}",
              context.compact_group_size, context.display_group_size);
}

bool OpenCLProcessor::copy_frame(cl_command_queue queue, cl_mem source, cl_mem output, int width, int height,
                                 char* error, size_t capacity) {
  if (source == nullptr || output == nullptr || width <= 0 || height <= 0) {
    write_cl_text("OpenCLProcessor::copy_frame: no image to copy", error, capacity);
    return false;
  }
  const std::shared_ptr<OCLContext> context = get_context(queue, error, capacity);
  if (!context) return false;
  const cl_api& cl = *opencl();
  // A build log the context left in the text is kept; the copy's own errors replace it.
  char own[512] = {};
  // Widened before multiplying: 16384 x 16384 x 16 is 4,294,967,296, which no 32-bit int holds.
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 16;
  bool ok = holds_bytes(cl, source, bytes, "The source buffer", own, sizeof(own)) &&
            holds_bytes(cl, output, bytes, "The output buffer", own, sizeof(own));
  // Out of order, the copy could otherwise run before the host's own commands that wrote the source.
  if (ok && context->out_of_order)
    ok = !CheckError(cl.EnqueueBarrierWithWaitList(queue, 0, nullptr, nullptr), "Unable to run the copy barrier", own,
                     sizeof(own));
  if (ok) {
    // Success means the copy was enqueued, not that it has finished.
    ok = !CheckError(cl.EnqueueCopyBuffer(queue, source, output, 0, 0, bytes, 0, nullptr, nullptr),
                     "Unable to copy the source into the output", own, sizeof(own));
  }
  if (!ok) write_cl_text(own, error, capacity);
  return ok;
}

// The float pointers are cl_mem handles in the base class's signature; they are cast back and must
// not be dereferenced.
void OpenCLProcessor::run_display(void* queue, const float* source, float* destination, int width, int height,
                                  char* error, size_t capacity) {
  if (source == nullptr || destination == nullptr) return;
  copy_frame(static_cast<cl_command_queue>(queue), reinterpret_cast<cl_mem>(const_cast<float*>(source)),
             reinterpret_cast<cl_mem>(destination), width, height, error, capacity);
}

void OpenCLProcessor::copy_in_out(void* queue, const float* source, float* destination, int width, int height) {
  char ignored[512] = {};
  run_display(queue, source, destination, width, height, ignored, sizeof(ignored));
}

// The output must hold 4 x small_width x small_height bytes and stay valid until the read
// completes, which is after this call returns. The returns ahead of the read leave the completion
// uncalled; null or empty output arguments do so without any text.
void OpenCLProcessor::run_compact(void* queue_handle, const frame_view& input, uint8_t* output, int small_width,
                                  int small_height, int bytes_per_pixel, char* error, size_t capacity,
                                  std::function<void()> completion) {
  if (input.pixels == nullptr || output == nullptr || small_width <= 0 || small_height <= 0) return;
  if (bytes_per_pixel != 4) {
    write_cl_text("OpenCLProcessor::run_compact: only packed 10-bit words (4 bytes per pixel) are made", error,
                  capacity);
    return;
  }
  auto queue = static_cast<cl_command_queue>(queue_handle);
  const std::shared_ptr<OCLContext> context = get_context(queue, error, capacity);
  if (!context) return;
  const cl_api& cl = *opencl();
  auto frame = reinterpret_cast<cl_mem>(const_cast<float*>(input.pixels));
  const int big_width = input.width;
  const int big_height = input.height;
  const size_t bytes = static_cast<size_t>(bytes_per_pixel) * small_width * small_height;
  // The kernel samples the whole frame: a buffer that holds less would have it read past its end.
  if (big_width <= 0 || big_height <= 0) {
    write_cl_text("OpenCLProcessor::run_compact: the input frame has no pixels", error, capacity);
    return;
  }
  if (!holds_bytes(cl, frame, static_cast<size_t>(big_width) * static_cast<size_t>(big_height) * 16, "The input buffer",
                   error, capacity))
    return;

  // Made before anything is enqueued, because the read stores its event in it and the job must
  // outlive this call.
  auto job = std::make_unique<cl_read_in_flight>();
  {
    // Held until the read is enqueued. Arguments belong to the shared kernel and are captured at
    // its enqueue, so another thread in between could replace this frame's sizes or d_frame.
    std::lock_guard guard(context->lock);
    // d_frame is reused while the size stays exactly the same; even a smaller frame gets a new
    // buffer.
    if (context->d_frame == nullptr || context->frame_width != small_width || context->frame_height != small_height ||
        context->frame_bpp != bytes_per_pixel) {
      if (context->d_frame != nullptr) cl.ReleaseMemObject(context->d_frame);  // queued users keep it alive
      // Cleared at once, so a failed allocation leaves no released handle and the next call
      // allocates again.
      context->d_frame = nullptr;
      cl_int status = CL_SUCCESS;
      context->d_frame = cl.CreateBuffer(context->context, CL_MEM_WRITE_ONLY | CL_MEM_HOST_READ_ONLY, bytes, nullptr,
                                         &status);
      if (CheckError(status, "Unable to allocate the d_frame", error, capacity)) {
        context->d_frame = nullptr;
        return;
      }
      // Recorded only after the allocation succeeded, so the sizes describe the buffer that
      // exists.
      context->frame_width = small_width;
      context->frame_height = small_height;
      context->frame_bpp = bytes_per_pixel;
    }
    const int mode = packed_mode;
    // A missing kernel starts as an error, which skips the argument calls and joins their error
    // report.
    cl_int args = context->compact_kernel == nullptr ? CL_INVALID_KERNEL : CL_SUCCESS;
    if (args == CL_SUCCESS) {
      cl_kernel k = context->compact_kernel;
      args |= cl.SetKernelArg(k, 0, sizeof(cl_mem), &frame);
      args |= cl.SetKernelArg(k, 1, sizeof(cl_mem), &context->d_frame);
      args |= cl.SetKernelArg(k, 2, sizeof(int), &small_width);
      args |= cl.SetKernelArg(k, 3, sizeof(int), &small_height);
      args |= cl.SetKernelArg(k, 4, sizeof(int), &mode);
      args |= cl.SetKernelArg(k, 5, sizeof(int), &big_width);
      args |= cl.SetKernelArg(k, 6, sizeof(int), &big_height);
      // Codes joined by OR only tell that something failed: -50 | -51 gives -49, a different
      // error. One fixed code replaces the mixture.
      if (args != CL_SUCCESS) args = CL_INVALID_KERNEL_ARGS;
    }
    if (CheckError(args, "Unable to set the kernel args for RunOpenCLCompact", error, capacity)) return;
    // Out of order, nothing else would keep the kernel after the pass-through copy it reads, or after
    // the previous frame's read of d_frame that it overwrites: a barrier orders it after both.
    if (context->out_of_order &&
        CheckError(cl.EnqueueBarrierWithWaitList(queue, 0, nullptr, nullptr), "Unable to run the kernel barrier",
                   error, capacity))
      return;
    // A size of 0 is no valid local size, so the kernel then runs in groups of one.
    const size_t group = context->compact_group_size == 0 ? 1 : context->compact_group_size;
    // The global width must be a multiple of the local one: 1920 with groups of 256 becomes 2048,
    // which adds 128 work items to each row. Rows have a local size of 1 and need no rounding.
    const size_t global[2] = {rounded_up(static_cast<size_t>(small_width), group), static_cast<size_t>(small_height)};
    const size_t local[2] = {group, 1};
    log()->debug("OpenCLProcessor::run_compact [{}x{}] -> [{}x{}] global [{}|{}] local [{}|{}]", big_width,
                 big_height, small_width, small_height, global[0], global[1], local[0], local[1]);
    cl_event kernel_done = nullptr;
    if (CheckError(cl.EnqueueNDRangeKernel(queue, context->compact_kernel, 2, nullptr, global, local, 0, nullptr,
                                           &kernel_done),
                   "Unable to run the kernel RunOpenCLCompact", error, capacity))
      return;
    // The read waits on the kernel's event, since an out-of-order queue could otherwise start it
    // first. CL_FALSE returns before the bytes have arrived in output.
    const cl_int read = cl.EnqueueReadBuffer(queue, context->d_frame, CL_FALSE, 0, bytes, output, 1, &kernel_done,
                                             &job->read);
    // Drops this call's reference on success and failure alike; an enqueued read keeps its own
    // dependency on the event.
    cl.ReleaseEvent(kernel_done);
    if (CheckError(read, "Unable to run the kernel clEnqueueReadBuffer", error, capacity)) {
      job->read = nullptr;
      return;
    }
  }
  // Filled in before the hand-over, because the callback may run as soon as it is registered.
  job->completion = std::move(completion);
  job->sender = sender_;
  if (!hand_read_to_callback(std::move(job), error, capacity)) return;
  // The host may never flush its queue before its next frame: the read would wait, and the frame with it.
  cl.Flush(queue);
}

// The contexts leave the map under lock_ but are let go when `gone` ends, after the worker's stop
// and with lock_ free, so neither step blocks a get_context call.
void OpenCLProcessor::release() {
  std::map<cl_command_queue, std::shared_ptr<OCLContext>> gone;
  {
    std::lock_guard guard(lock_);
    gone.swap(contexts_);
  }
  // Unload waited for the frames in flight first: what is left here is only what outlived that wait.
  sender_->stop(std::chrono::milliseconds(100));
}
