#pragma once
// The frame publisher: per frame it picks the small size, takes a pooled buffer of the publisher
// context (stream id, small size, bytes per pixel), has the render path's processor compact the frame
// into it, and when the compaction completes fills the frame header, routes the frame as mono or as one
// eye of a stereo pair, and hands header and pixels to the frame server.
//
// Lock order: a context's mutex is held across the send, inside which the frame server takes its own.
#include <atomic>
#include <chrono>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "OFX/src/ProcessorBase.h"
#include "OFX/src/stereo_route.h"
#include "network/server_consumer.h"
#include "network/wire/wire_enums.h"

struct RemoteContextKey {
  int32_t stream_id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bpp = 0;
  auto operator<=>(const RemoteContextKey&) const = default;
};

// Memory of a processor's alloc_host_buffer, freed through the function it came with.
struct CompactFrameBuffer {
  uint8_t* data = nullptr;
  size_t size = 0;
  const ProcessorBase* owner = nullptr;  // identity only: the buffer may outlive the processor
  host_buffer_release release = nullptr;
  CompactFrameBuffer() = default;
  CompactFrameBuffer(const CompactFrameBuffer&) = delete;
  CompactFrameBuffer& operator=(const CompactFrameBuffer&) = delete;
  ~CompactFrameBuffer();
};

struct RemoteCounters {
  uint64_t total_frames = 0;
  uint64_t raw_left_frames = 0;
  uint64_t raw_right_frames = 0;
  uint64_t sent_mono_frames = 0;
  uint64_t sent_left_frames = 0;
  uint64_t sent_right_frames = 0;
};

struct RemoteContext {
  std::mutex mutex;
  std::vector<std::shared_ptr<CompactFrameBuffer>> free_buffers;  // taken from and returned to the back
  stereo_state stereo;
  RemoteCounters counters;
  int in_flight = 0;  // frames between taking their buffer and the end of their completion
};

struct frame_options {
  int scaling = 0;  // 0 full size, 1 half, anything else quarter
  kavo::network::fps fps = kavo::network::fps::fps_none;
  double time = 0.0;  // the render time
  bool thumbnail = false;
  int stream_id = 0;
  int bytes_per_pixel = 4;
  RemoteEye eye = RemoteEye::left;
};

class RemoteProcessor {
 public:
  // Beyond this many frames of one context between compaction and the end of their send, a frame is
  // not published (its render still copies it).
  static constexpr int max_frames_in_flight = 4;

  // `now_ns`: the steady clock the stereo routing reads, in nanoseconds.
  explicit RemoteProcessor(std::function<int64_t()> now_ns = {});
  RemoteProcessor(const RemoteProcessor&) = delete;
  RemoteProcessor& operator=(const RemoteProcessor&) = delete;

  // One frame; returns once the compaction has started (true) or was not started (false: nothing to
  // publish, a thumbnail, too many frames in flight, or the processor's refusal in `error`).
  // `source` only serves the thumbnail copy; `output` holds the pass-through copy that is compacted.
  bool process(ProcessorBase& processor, void* queue, const float* source, const frame_view& output,
               kavo::network::server_consumer& server, const frame_options& options, char* error, size_t capacity);

  // Forgets every context; contexts still held by pending completions live until those have run.
  void release();
  // Waits until no frame is in flight, at most until `deadline`; true when none is.
  bool wait_idle(std::chrono::steady_clock::time_point deadline);
  uint64_t frames_not_published() const { return skipped_.load(); }

  struct in_flight_total {
    std::mutex lock;
    std::condition_variable idle;
    int count = 0;
  };

 private:
  std::shared_ptr<RemoteContext> context_for(const RemoteContextKey& key);

  std::function<int64_t()> now_ns_;
  std::mutex lock_;
  std::map<RemoteContextKey, std::shared_ptr<RemoteContext>> contexts_;
  std::shared_ptr<in_flight_total> in_flight_ = std::make_shared<in_flight_total>();
  std::atomic<uint64_t> skipped_{0};
};
