/*
 * Plays the host's part in OpenCL rendering: it picks a device, owns the context and queues, and
 * lends clip images to the effect as buffers. image_buffer uploads an image and records the buffer
 * under the calling thread's id; end_render collects the records of its own thread, reads the
 * output back if asked and releases the buffers. Both must therefore run on the render's thread.
 * The lock covers the records and upload times, not the context and queues, so those may not be
 * renewed during a render.
 */
#include "tools/ofx_host/cl_host.h"

// Has to stand before the include, since the OpenCL header reads it to decide which API version to
// declare.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "tools/ofx_host/host_image.h"

namespace kavo::ofx_host {
namespace {

cl_command_queue as_queue(void* queue) { return static_cast<cl_command_queue>(queue); }

// The image's bytes from its lowest address: rows stored top first start (height - 1) rows below data().
uint8_t* lowest_byte(host_image& image) {
  const ptrdiff_t rows = image.layout().height > 0 ? image.layout().height - 1 : 0;
  // With 4 rows of -16 bytes the lowest byte is at data() - 48, and the whole image can be copied
  // upwards from there as one block.
  return image.row_bytes() >= 0 ? image.data() : image.data() + image.row_bytes() * rows;
}

size_t image_bytes(const host_image& image) {
  // The sign only gives the row direction, so the size uses the magnitude: 4 rows of -16 bytes are
  // 64 bytes. A height of zero or less gives 0, which image_buffer refuses.
  const ptrdiff_t row = image.row_bytes() >= 0 ? image.row_bytes() : -image.row_bytes();
  return static_cast<size_t>(row) * static_cast<size_t>(image.layout().height > 0 ? image.layout().height : 0);
}

}  // namespace

void prepare_pocl_environment() {
  // A static local is initialised once even when several threads arrive together, so later calls
  // change nothing. Variables already set in the environment are kept.
  static const bool prepared = [] {
    if (std::getenv("POCL_CACHE_DIR") == nullptr) {
      std::error_code ignored;
      // The user id in the name keeps users who share a temporary folder out of each other's
      // cache.
      const std::filesystem::path cache =
          std::filesystem::temp_directory_path(ignored) / ("kavo-pocl-cache-" + std::to_string(::getuid()));
      std::filesystem::create_directories(cache, ignored);
      setenv("POCL_CACHE_DIR", cache.c_str(), 1);
    }
    if (std::getenv("POCL_CPU_MAX_CU_COUNT") == nullptr) {
      cpu_set_t set;
      CPU_ZERO(&set);
      int count = 0;
      if (sched_getaffinity(0, sizeof(set), &set) == 0) count = CPU_COUNT(&set);
      // The count stays 0 when the affinity cannot be read, and the limit is then left unset.
      if (count > 0) setenv("POCL_CPU_MAX_CU_COUNT", std::to_string(count).c_str(), 1);
    }
    return true;
  }();
  static_cast<void>(prepared);
}

std::shared_ptr<cl_host> cl_host::create(std::string& error) {
  prepare_pocl_environment();
  cl_uint count = 0;
  const cl_int listed = clGetPlatformIDs(0, nullptr, &count);
  if (listed != CL_SUCCESS || count == 0) {
    error = "no OpenCL platform (clGetPlatformIDs " + std::to_string(listed) + ")";
    return nullptr;
  }
  std::vector<cl_platform_id> platforms(count);
  clGetPlatformIDs(count, platforms.data(), nullptr);
  // The constructor is private, so make_shared could not call it. On a failed return the
  // destructor releases whatever had been made by then.
  std::shared_ptr<cl_host> host(new cl_host());
  for (cl_platform_id platform : platforms) {
    cl_device_id device = nullptr;
    // A platform without devices reports an error here and is skipped; the first device found is
    // used, whatever its type.
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr) != CL_SUCCESS || device == nullptr) continue;
    host->platform_ = platform;
    host->device_ = device;
    break;
  }
  if (host->device_ == nullptr) {
    error = "no OpenCL platform has a device";
    return nullptr;
  }
  if (!host->make_context(error)) return nullptr;
  return host;
}

bool cl_host::make_context(std::string& error) {
  auto device = static_cast<cl_device_id>(device_);
  char name[256] = {};
  // One byte less than the zeroed array is offered, so the name stays terminated.
  clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof(name) - 1, name, nullptr);
  device_name_ = name;
  cl_int status = CL_SUCCESS;
  context_ = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
  if (status != CL_SUCCESS) {
    context_ = nullptr;
    error = "clCreateContext failed (" + std::to_string(status) + ")";
    return false;
  }
  in_order_ = make_queue(false, error);
  if (in_order_ == nullptr) return false;
  cl_command_queue_properties offered = 0;
  clGetDeviceInfo(device, CL_DEVICE_QUEUE_PROPERTIES, sizeof(offered), &offered, nullptr);
  if ((offered & CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE) != 0) {
    // The out-of-order queue is optional: if making it fails, the handle stays null and the
    // context still counts as made.
    std::string ignored;
    out_of_order_ = make_queue(true, ignored);
  }
  return true;
}

// The handles are cleared before anything is made again, so a failure in make_context leaves no
// stale handle for the destructor to release a second time.
bool cl_host::renew(std::string& error) {
  release_queue(out_of_order_);
  release_queue(in_order_);
  out_of_order_ = nullptr;
  in_order_ = nullptr;
  if (context_ != nullptr) clReleaseContext(static_cast<cl_context>(context_));
  context_ = nullptr;
  return make_context(error);
}

cl_host::~cl_host() {
  release_queue(out_of_order_);
  release_queue(in_order_);
  if (context_ != nullptr) clReleaseContext(static_cast<cl_context>(context_));
}

void* cl_host::make_queue(bool out_of_order, std::string& error) {
  cl_int status = CL_SUCCESS;
  const cl_command_queue_properties properties = out_of_order ? CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE : 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  cl_command_queue queue = clCreateCommandQueue(static_cast<cl_context>(context_),
                                                static_cast<cl_device_id>(device_), properties, &status);
#pragma GCC diagnostic pop
  if (status != CL_SUCCESS) {
    error = "clCreateCommandQueue failed (" + std::to_string(status) + ")";
    return nullptr;
  }
  return queue;
}

// Gives 0 for a null queue and when the query fails.
unsigned cl_host::reference_count(void* queue) const {
  cl_uint count = 0;
  if (queue == nullptr ||
      clGetCommandQueueInfo(as_queue(queue), CL_QUEUE_REFERENCE_COUNT, sizeof(count), &count, nullptr) != CL_SUCCESS)
    return 0;
  return count;
}

void cl_host::release_queue(void* queue) {
  if (queue != nullptr) clReleaseCommandQueue(as_queue(queue));
}

OfxStatus cl_host::image_buffer(host_image& image, void** data) {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard guard(lock_);
  for (const lent_buffer& lent : lent_) {
    // Both thread and image must match: a second ask within a render gets the same buffer without
    // a new upload, while another thread asking for the same image gets its own.
    if (lent.thread == self && lent.image == &image) {
      *data = lent.buffer;
      return kOfxStatOK;
    }
  }
  const size_t bytes = image_bytes(image);
  if (bytes == 0) return kOfxStatFailed;
  const auto start = std::chrono::steady_clock::now();
  cl_int status = CL_SUCCESS;
  cl_mem buffer = clCreateBuffer(static_cast<cl_context>(context_), CL_MEM_READ_WRITE, bytes, nullptr, &status);
  if (status != CL_SUCCESS) return kOfxStatErrMemory;
  // The blocking write means the bytes have left the image when the call returns, and the recorded
  // time covers the whole transfer. The lock is held meanwhile, so uploads of parallel renders
  // take turns.
  status = clEnqueueWriteBuffer(as_queue(in_order_), buffer, CL_TRUE, 0, bytes, lowest_byte(image), 0, nullptr,
                                nullptr);
  if (status != CL_SUCCESS) {
    clReleaseMemObject(buffer);
    return kOfxStatFailed;
  }
  lent_.push_back(
      {self, &image, buffer, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count()});
  *data = buffer;
  return kOfxStatOK;
}

double cl_host::last_upload_ms() const {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard guard(lock_);
  for (const auto& [thread, ms] : last_upload_)
    if (thread == self) return ms;
  return 0.0;
}

void cl_host::finish(void* queue) {
  if (queue != nullptr) clFinish(as_queue(queue));
}

void cl_host::end_render(void* queue, host_image* output, bool finish_queue) {
  const std::thread::id self = std::this_thread::get_id();
  std::vector<lent_buffer> mine;
  {
    // The records are moved out under the lock, and the slow waiting and reading below run without
    // it, so other render threads are not held up.
    std::lock_guard guard(lock_);
    for (auto it = lent_.begin(); it != lent_.end();) {
      if (it->thread == self) {
        mine.push_back(*it);
        it = lent_.erase(it);
      } else {
        ++it;
      }
    }
    // Two uploads of 1.5 and 2.0 ms are kept as 3.5; a render without uploads stores 0.0 over the
    // thread's earlier value.
    double uploads = 0.0;
    for (const lent_buffer& lent : mine) uploads += lent.upload_ms;
    auto found = std::find_if(last_upload_.begin(), last_upload_.end(), [&](const auto& e) { return e.first == self; });
    if (found == last_upload_.end())
      last_upload_.emplace_back(self, uploads);
    else
      found->second = uploads;
  }
  if (finish_queue) {
    // The effect may have worked on a different queue from the one used for the read, and separate
    // queues have no order between them. Without this wait the read could fetch bytes from before
    // the kernels ended.
    finish(queue);
    for (const lent_buffer& lent : mine) {
      if (lent.image != output) continue;
      clEnqueueReadBuffer(as_queue(in_order_), static_cast<cl_mem>(lent.buffer), CL_TRUE, 0, image_bytes(*output),
                          lowest_byte(*output), 0, nullptr, nullptr);
    }
  }
  for (const lent_buffer& lent : mine) clReleaseMemObject(static_cast<cl_mem>(lent.buffer));
}

}  // namespace kavo::ofx_host
