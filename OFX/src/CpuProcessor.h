#pragma once
// The CPU road's processor: the render's bands do the pass-through copy; the compaction runs on the
// host's worker threads before the render returns (it reads the host's output image, which is the
// host's again once the render is over), and only the send is handed to a worker thread.
#include <chrono>

#include "OFX/src/ProcessorBase.h"
#include "OFX/src/send_worker.h"

class CpuProcessor final : public ProcessorBase {
 public:
  static CpuProcessor& get_cpu_processor();

  void run_display(void* queue, const float* source, float* destination, int width, int height, char* error,
                   size_t capacity) override;
  void run_compact(void* queue, const frame_view& input, uint8_t* output, int small_width, int small_height,
                   int bytes_per_pixel, char* error, size_t capacity, std::function<void()> completion) override;
  void copy_in_out(void* queue, const float* source, float* destination, int width, int height) override;

  // Unload: sends still queued after `limit` are dropped, and the worker thread ends.
  bool stop(std::chrono::milliseconds limit) { return sender_.stop(limit); }
  // Load: sends are accepted again.
  void open() { sender_.open(); }

 private:
  CpuProcessor();
  send_worker sender_;
};
