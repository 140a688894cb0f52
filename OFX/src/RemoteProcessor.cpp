#include "OFX/src/RemoteProcessor.h"

#include <bit>
#include <cstdio>

#include "OFX/src/preview_header.h"
#include "core/log/logger.h"
#include "network/zmq/steady_time.h"

using kavo::core::log;

namespace {

// The header's time: one sequence over every frame the process publishes, whatever its instance,
// context or eye.
std::atomic<uint64_t> s_frame_seq{0};

// Holds a frame's place among those in flight until its completion is gone (run or dropped).
struct frame_lease {
  std::shared_ptr<RemoteContext> context;
  std::shared_ptr<RemoteProcessor::in_flight_total> total;
  bool counted = false;  // set under the context's mutex once the context let the frame in
  frame_lease(std::shared_ptr<RemoteContext> ctx, std::shared_ptr<RemoteProcessor::in_flight_total> all)
      : context(std::move(ctx)), total(std::move(all)) {
    std::lock_guard guard(total->lock);
    ++total->count;
  }
  frame_lease(const frame_lease&) = delete;
  frame_lease& operator=(const frame_lease&) = delete;
  ~frame_lease() {
    if (counted) {
      std::lock_guard guard(context->mutex);
      --context->in_flight;
    }
    std::lock_guard guard(total->lock);
    if (--total->count == 0) total->idle.notify_all();
  }
};

struct small_size {
  uint32_t width;
  uint32_t height;
};

small_size small_size_for(int width, int height, int scaling) {
  const int shift = scaling == 0 ? 0 : (scaling == 1 ? 1 : 2);
  return {static_cast<uint32_t>(width) >> shift, static_cast<uint32_t>(height) >> shift};
}

bool log_this_frame(const RemoteCounters& c, RemoteEye eye) {
  return c.total_frames % 120 == 0 || c.total_frames < 9 || (eye == RemoteEye::right && c.raw_right_frames < 9);
}

void count(RemoteCounters& c, RemoteEye eye, PreviewEyeTag route) {
  ++c.total_frames;
  if (eye == RemoteEye::right)
    ++c.raw_right_frames;
  else
    ++c.raw_left_frames;
  if (route == PreviewEyeTag::stereo_left)
    ++c.sent_left_frames;
  else if (route == PreviewEyeTag::stereo_right)
    ++c.sent_right_frames;
  else
    ++c.sent_mono_frames;
}

}  // namespace

CompactFrameBuffer::~CompactFrameBuffer() {
  if (data != nullptr && release != nullptr) release(data);
}

RemoteProcessor::RemoteProcessor(std::function<int64_t()> now_ns)
    : now_ns_(now_ns ? std::move(now_ns) : std::function<int64_t()>(&kavo::network::steady_now_ns)) {}

std::shared_ptr<RemoteContext> RemoteProcessor::context_for(const RemoteContextKey& key) {
  std::lock_guard guard(lock_);
  auto& context = contexts_[key];
  if (!context) context = std::make_shared<RemoteContext>();
  return context;
}

bool RemoteProcessor::process(ProcessorBase& processor, void* queue, const float* source, const frame_view& output,
                              kavo::network::server_consumer& server, const frame_options& options, char* error,
                              size_t capacity) {
  if (source == nullptr || output.pixels == nullptr || output.width <= 0 || output.height <= 0) return false;
  if (options.thumbnail) {
    processor.copy_in_out(queue, source, const_cast<float*>(output.pixels), output.width, output.height);
    return false;
  }
  const small_size small = small_size_for(output.width, output.height, options.scaling);
  if (small.width == 0 || small.height == 0 || options.bytes_per_pixel <= 0) return false;
  const auto bpp = static_cast<uint32_t>(options.bytes_per_pixel);
  const auto context = context_for({options.stream_id, small.width, small.height, bpp});
  const size_t needed = static_cast<size_t>(bpp) * small.width * small.height;

  auto lease = std::make_shared<frame_lease>(context, in_flight_);
  std::shared_ptr<CompactFrameBuffer> buffer;
  {
    std::lock_guard guard(context->mutex);
    if (context->in_flight >= max_frames_in_flight) {
      const uint64_t skipped = skipped_.fetch_add(1);
      if (skipped % 100 == 0)
        log()->info("RemoteProcessor::process {} frames in flight for stream {}; frame not published ({} so far)",
                    context->in_flight, options.stream_id, skipped + 1);
      return false;
    }
    if (!context->free_buffers.empty()) {
      buffer = std::move(context->free_buffers.back());
      context->free_buffers.pop_back();
    } else {
      buffer = std::make_shared<CompactFrameBuffer>();
    }
    const bool reusable =
        buffer->data != nullptr && buffer->size == needed && (buffer->owner == &processor || buffer->owner == nullptr);
    if (!reusable) {
      if (buffer->data != nullptr && buffer->release != nullptr) buffer->release(buffer->data);
      buffer->data = nullptr;
      buffer->size = 0;
      buffer->data = processor.alloc_host_buffer(needed);
      buffer->size = needed;
      buffer->owner = &processor;
      buffer->release = processor.host_buffer_release_function();
    }
    ++context->in_flight;
    lease->counted = true;
  }

  const uint64_t time_bits = std::bit_cast<uint64_t>(options.time);
  const kavo::network::pixel_format format = processor.compact_format();
  auto completion = [context, buffer, lease, small, bpp, format, options, time_bits, server = &server,
                     now_ns = now_ns_]() {
    // Runs on the processor's thread (a worker, a GPU or OpenCL callback): nothing may escape it.
    try {
      std::lock_guard guard(context->mutex);
      const PreviewEyeTag route = route_frame(context->stereo, options.eye, time_bits, now_ns());
      preview_fields fields;
      fields.width = small.width;
      fields.height = small.height;
      fields.bytes_per_pixel = bpp;
      fields.format = format;
      fields.fps = options.fps;
      fields.sequence = static_cast<double>(s_frame_seq.fetch_add(1));
      fields.time_bits = time_bits;
      fields.route = route;
      const kavo::network::image_header header = finalize_preview_header(fields);
      RemoteCounters& c = context->counters;
      count(c, options.eye, route);
      if (log_this_frame(c, options.eye))
        log()->info(
            "RemoteProcessor stereo route stream={} raw={} sent={} {}x{} time={} pair={} totals raw(L/default={}, "
            "R={}) "
            "sent(M={}, L={}, R={})",
            options.stream_id, options.eye == RemoteEye::right ? "right" : "left/default", preview_eye_tag_text(route),
            header.width, header.height, options.time, options.time, c.raw_left_frames, c.raw_right_frames,
            c.sent_mono_frames, c.sent_left_frames, c.sent_right_frames);
      server->send_data(header, buffer->data, buffer->size);
    } catch (const std::exception& e) {
      log()->error("RemoteProcessor completion: {}", e.what());
    } catch (...) {
      log()->error("RemoteProcessor completion failed");
    }
    try {
      std::lock_guard guard(context->mutex);
      context->free_buffers.push_back(buffer);
    } catch (...) {
      // Without room in the pool the buffer is freed with the completion.
    }
  };
  processor.run_compact(queue, output, buffer->data, static_cast<int>(small.width), static_cast<int>(small.height),
                        options.bytes_per_pixel, error, capacity, std::move(completion));
  return error == nullptr || error[0] == '\0';
}

void RemoteProcessor::release() {
  std::lock_guard guard(lock_);
  contexts_.clear();
}

bool RemoteProcessor::wait_idle(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock guard(in_flight_->lock);
  return in_flight_->idle.wait_until(guard, deadline, [this] { return in_flight_->count == 0; });
}
