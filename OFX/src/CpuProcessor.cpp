/*
 * Shrinks the frame on the host's worker threads and then queues its send. run_compact splits the
 * small frame into bands of rows, waits for them, and hands the completion to sender_, so the send
 * can't start before the pixels are written. The pass-through copy is a separate call that shares
 * no state with it.
 */
#include "OFX/src/CpuProcessor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "OFX/src/cpu_compaction.h"
#include "OFX/support/ofx_multi_thread.h"

namespace {

// Rows of the small frame per worker: below this a thread costs more than it saves.
constexpr long long pixels_per_worker = 65536;

// Keeps references to the frame and the target, so both must outlive the job; in run_compact they
// do, because multiThread returns after the last band.
class compaction_job final : public OFX::MultiThread::Processor {
 public:
  compaction_job(const frame_view& source, const compact_target& target)
      : source_(source), target_(target), sampling_(compact_sampling_for(source, target)) {}

  // Neighbouring bands share their bound, so no row is missed or done twice: 10 rows over 3
  // workers give 0-3, 3-6 and 6-10.
  void multiThreadFunction(unsigned index, unsigned count) override {
    const long long rows = target_.height;
    compact_rows(source_, target_, sampling_, static_cast<int>(rows * index / count),
                 static_cast<int>(rows * (index + 1) / count));
  }

 private:
  const frame_view& source_;
  const compact_target& target_;
  compact_sampling sampling_;
};

// A 640 by 360 target has 230400 pixels, which makes 3 workers, before the limits of CPU count and
// height. The height limit leaves no worker without a row.
unsigned workers_for(const compact_target& target) {
  const long long pixels = static_cast<long long>(target.width) * target.height;
  const long long wanted = std::max(1LL, pixels / pixels_per_worker);
  return static_cast<unsigned>(std::min<long long>({wanted, OFX::MultiThread::getNumCPUs(), target.height}));
}

}  // namespace

CpuProcessor::CpuProcessor() : ProcessorBase(kavo::network::pixel_format::BGR8U), sender_("CpuProcessor::send") {}

CpuProcessor& CpuProcessor::get_cpu_processor() {
  static CpuProcessor processor;
  return processor;
}

void CpuProcessor::run_display(void*, const float*, float*, int, int, char*, size_t) {}

void CpuProcessor::run_compact(void*, const frame_view& input, uint8_t* output, int small_width, int small_height,
                               int bytes_per_pixel, char* error, size_t capacity, std::function<void()> completion) {
  // The completion is dropped unrun on this return.
  if (small_width <= 0 || small_height <= 0 || input.pixels == nullptr || output == nullptr || input.width <= 0 ||
      input.height <= 0)
    return;
  const compact_target target{output, small_width, small_height, bytes_per_pixel};
  compaction_job job(input, target);
  job.multiThread(workers_for(target));
  if (!sender_.post(std::move(completion)) && error != nullptr && capacity > 0)
    std::snprintf(error, capacity, "CpuProcessor::run_compact: the frame was not sent: the plug-in is unloading");
}

void CpuProcessor::copy_in_out(void*, const float* source, float* destination, int width, int height) {
  if (source == nullptr || destination == nullptr || width <= 0 || height <= 0) return;
  std::memcpy(destination, source, static_cast<size_t>(width) * static_cast<size_t>(height) * 4 * sizeof(float));
}
