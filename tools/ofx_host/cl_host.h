#pragma once
// The test host's OpenCL mode: what a GPU host does for an effect that renders on OpenCL, in the
// standard's buffer mode. One context on the first platform with a device (PoCL's CPU device in the
// tests), an in-order command queue, and an out-of-order one where the device offers it. Each clip
// image of a render becomes a cl_mem holding the image's bytes, rows as the image lays them out (its
// row bytes are what kOfxImagePropRowBytes says), handed out as kOfxImagePropData; the render's
// arguments carry kOfxImageEffectPropOpenCLEnabled and the queue. After the render the host finishes
// the queue (clFinish) and reads the Output's buffer back into the output image, unless the request
// asked it not to wait (a streaming host), and gives up every buffer of the render.
//
// PoCL keeps built kernels in the home folder unless POCL_CACHE_DIR says otherwise, and spreads its work
// over every CPU whatever the process's affinity: prepare_pocl_environment() points the cache at a
// temporary folder and caps the compute units at the affinity's count. It must run before the first
// OpenCL call of the process.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "OFX/api/ofx_core.h"

namespace kavo::ofx_host {

class host_image;

void prepare_pocl_environment();

class cl_host {
 public:
  // Null with the reason in `error` when no OpenCL platform with a device is there.
  static std::shared_ptr<cl_host> create(std::string& error);
  ~cl_host();
  cl_host(const cl_host&) = delete;
  cl_host& operator=(const cl_host&) = delete;

  // cl_command_queue handles; the out-of-order one is null where the device does not offer it.
  void* in_order_queue() const { return in_order_; }
  void* out_of_order_queue() const { return out_of_order_; }
  // A queue of the host's context, released with release_queue (tests that make and free queues).
  void* make_queue(bool out_of_order, std::string& error);
  void release_queue(void* queue);
  // Gives up the context and its queues and makes them again, as a host that starts its device anew (no
  // render in progress). Queues the plug-in still holds stay valid until it releases them.
  bool renew(std::string& error);
  std::string device_name() const { return device_name_; }
  // How many holders the runtime counts for `queue` (the host's own reference is one).
  unsigned reference_count(void* queue) const;

  // The suite's work, on the render's thread: the image's buffer for this render, made at its first ask.
  OfxStatus image_buffer(host_image& image, void** data);
  // After a render on the calling thread: finishes `queue` and reads the Output back when `finish`, then
  // releases the render's buffers (commands still queued keep them until they end).
  void end_render(void* queue, host_image* output, bool finish);
  // Waits for everything queued on `queue`.
  void finish(void* queue);
  // Milliseconds the last render on the calling thread spent in the host's uploads (benchmarks take
  // them out of the render call's time).
  double last_upload_ms() const;

 private:
  cl_host() = default;
  bool make_context(std::string& error);
  struct lent_buffer {
    std::thread::id thread;
    host_image* image;
    void* buffer;
    double upload_ms;
  };
  void* platform_ = nullptr;
  void* device_ = nullptr;
  void* context_ = nullptr;
  void* in_order_ = nullptr;
  void* out_of_order_ = nullptr;
  std::string device_name_;
  mutable std::mutex lock_;  // over the buffers lent, which render threads share
  std::vector<lent_buffer> lent_;
  std::vector<std::pair<std::thread::id, double>> last_upload_;  // under lock_
};

}  // namespace kavo::ofx_host
