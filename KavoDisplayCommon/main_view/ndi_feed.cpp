// The NDI feed: each new processed picture converted on the GPU into the chosen NDI layout, read back
// without stalling the main thread, and handed in display order to the NDI output, which delays and
// sends it. Read-backs may complete in any order; each takes its turn as it starts (ndi_push_order.h),
// so a frame never goes out after a later one. Every texture and buffer taken on the way is given back
// on every path: skipped, failed, late, shut down or sent.
#include <tuple>
#include <utility>

#include "KavoDisplayCommon/main_view/deferred_release.h"
#include "KavoDisplayCommon/main_view/main_view.h"
#include "KavoDisplayCommon/bridges/cpu_color_convert.h"
#include "core/log/logger.h"
#include "system/clock/perf_timer.h"
#include "system/gpu/render_system.h"
#include "system/gpu/texture_desc.h"
#include "system/memory/memory_pool.h"
#include "system/resources/resource_system.h"
#include "system/transfers/texture_downloader.h"

namespace kd {
namespace {

using kavo::system::resource_system;
using kavo::system::texture_transfers::texture_download_result;

bool texture_size(kavo::system::texture texture, int& width, int& height) {
  kavo::system::texture_desc desc;
  if (resource_system::ptr == nullptr || !resource_system::ptr->get_texture_desc(texture, desc)) return false;
  width = static_cast<int>(desc.width);
  height = static_cast<int>(desc.height);
  return true;
}

// A read-back's buffer as one pooled reference, given back when the frame holding it goes.
pooled_range take_buffer(const texture_download_result& result) {
  return pooled_range(kavo::system::range{result.data, result.size});
}

// The release of a texture whose view has gone: at once, the GPU system's own queue still runs.
void release_without_view(kavo::system::texture texture) {
  if (resource_system::ptr != nullptr) resource_system::ptr->release(texture);
}

}  // namespace

kavo::system::texture MainView::convert_for_ndi(kavo::system::texture texture, const kavo::network::image_header& header,
                                                ndi_image_fmt fmt) {
  int width = 0, height = 0;
  if (!texture_size(texture, width, height)) return {};
  const float scaling = ndi_usable_scaling(settings.ndi_scaling);
  const float scale = ndi_fitted_scale(scaling, width, height, fmt);
  if (scale != scaling && !ndi.size_warned) {
    ndi.size_warned = true;
    kavo::core::log()->warn("NDI output {}x{} exceeds the max texture size, reducing NDI scaling from {} to {}", width,
                            height, scaling, scale);
  }
  // The raw uploaded picture holds blue in its first channel; the processed one is RGB.
  const bool flip_rgb = !settings.apply_ndi_settings;
  switch (fmt) {
    case ndi_image_fmt::bgra: return bridges.rgb10_bridge.convert(texture, header, scale, false, flip_rgb);
    case ndi_image_fmt::uyvy: return bridges.rgb_to_uyvy_bridge.convert(texture, header, scale, false, flip_rgb);
    case ndi_image_fmt::p216: return bridges.rgb_to_p216_bridge.convert(texture, header, scale, false, flip_rgb);
  }
  return {};
}

void MainView::process_ndi(kavo::system::texture texture, const kavo::network::image_header& header) {
  if (ndi.ndi_ready.load()) {
    const kavo::system::perf_timer_mcs timer(ndi.ndi_time_us);
    const auto fmt = static_cast<ndi_image_fmt>(settings.signal_fmt);
    ndi.ndi_texture = convert_for_ndi(texture, header, fmt);
    if (ndi.ndi_texture) download_texture_data(ndi.ndi_texture, fmt, header);
    ndi.ndi_texture = {};
  }
  queue_release(texture);
}

void MainView::download_texture_data(kavo::system::texture texture, ndi_image_fmt fmt,
                                     const kavo::network::image_header& header) {
  if (life.shutting_down.load()) {
    queue_release(texture);
    return;
  }
  if (ndi.ndi_ready.load() &&
      ndi.output.video_queue_length() >= ndi_readback_limit(ndi.output.video_delay_ms(), header)) {
    kavo::core::log()->debug("Dropped NDI out frame (skipped download)");
    queue_release(texture);
    return;
  }
  // The frame's turn among the read-backs is taken here, in the order the frames were shown.
  const uint64_t sequence = ndi.push_order.take();
  // After the GPU has finished this frame, so the bridge pass encoded into it is complete.
  kavo::system::render_system::ptr->on_frame_complete([handle = self, texture, fmt, header, sequence] {
    if (!handle.run([&](MainView& view) { view.start_ndi_readback(texture, fmt, header, sequence); }))
      release_without_view(texture);
  });
}

void MainView::start_ndi_readback(kavo::system::texture texture, ndi_image_fmt fmt,
                                  const kavo::network::image_header& header, uint64_t sequence) {
  kavo::core::log()->debug("Downloading {} ...", static_cast<int64_t>(header.get_time()));
  kavo::system::texture_transfers::texture_download_desc request;
  request.texture = texture;
  request.main_thread = true;
  request.callback = [handle = self, fmt, header, sequence](const texture_download_result& result) {
    if (!handle.run([&](MainView& view) { view.ndi_readback_done(result, fmt, header, sequence); })) {
      release_without_view(result.texture);
      pooled_range(take_buffer(result));
    }
  };
  if (!kavo::system::texture_transfers::download(std::move(request))) {
    kavo::core::log()->debug("Dropped NDI out frame (attemt to download)");
    queue_release(texture);
    push_ndi_in_turn(sequence, std::nullopt);
  }
}

void MainView::ndi_readback_done(const texture_download_result& result, ndi_image_fmt fmt,
                                 const kavo::network::image_header& header, uint64_t sequence) {
  pooled_range buffer = take_buffer(result);
  if (life.shutting_down.load()) {
    release_without_view(result.texture);
    return;
  }
  kavo::core::log()->debug("Downloaded {} ...", static_cast<int64_t>(header.get_time()));
  // The size is read here, on the main thread, while the texture is still ours.
  int width = 0, height = 0;
  const bool sized = texture_size(result.texture, width, height);
  queue_release(result.texture);
  const ndi_frame_layout layout = ndi_layout_of(fmt, width, height);
  const int rows = fmt == ndi_image_fmt::p216 ? layout.yres * 2 : layout.yres;
  const uint64_t needed = static_cast<uint64_t>(layout.line_stride) * static_cast<uint64_t>(rows);
  if (!sized || buffer.empty() || buffer.size() < needed || needed == 0) {
    kavo::core::log()->debug("Dropped NDI out frame (read-back of {} bytes, {} wanted)", buffer.size(), needed);
    push_ndi_in_turn(sequence, std::nullopt);
    return;
  }
  ndi_feed_frame fed;
  fed.time = static_cast<int64_t>(header.get_time());
  ndi_out_data& data = fed.data;
  NDIlib_video_frame_v2_t& frame = data.frame;
  frame.xres = layout.xres;
  frame.yres = layout.yres;
  frame.FourCC = layout.fourcc;
  frame.line_stride_in_bytes = layout.line_stride;
  std::tie(frame.frame_rate_N, frame.frame_rate_D) =
      ndi_frame_rate(header, settings.fps_override, settings.fps_override_val);
  frame.picture_aspect_ratio = 0.0f;
  frame.frame_format_type = NDIlib_frame_format_type_progressive;
  frame.timecode = NDIlib_send_timecode_synthesize;
  frame.p_data = static_cast<uint8_t*>(buffer.data());
  frame.p_metadata = ndi_color_metadata(header.signal_eotf, header.color_space);
  frame.timestamp = 0;
  data.buffer = std::move(buffer);
  // Pushed here, on the main thread, where the turns are kept: handed to the task manager's workers, a
  // frame's push could overtake the one before it.
  push_ndi_in_turn(sequence, std::move(fed));
}

void MainView::push_ndi_in_turn(uint64_t sequence, std::optional<ndi_feed_frame> frame) {
  const std::optional<int64_t> time = frame ? std::optional<int64_t>(frame->time) : std::nullopt;
  auto released = ndi.push_order.complete(sequence, std::move(frame));
  if (released.late > 0) {
    count_loss(frame_loss::ndi_late, released.late);
    kavo::core::log()->debug("Dropped NDI out frame {} (read back after a later frame went out)", time.value_or(-1));
  }
  for (ndi_feed_frame& fed : released.in_turn) {
    // Not pushed, the buffer goes back with `fed`.
    if (!ndi.ndi_ready.load()) continue;
    // Said before the push, so the line is never later than the time the output's delay counts from.
    kavo::core::log()->debug("Pushing {} to NDI", fed.time);
    switch (ndi.output.push(std::move(fed.data))) {
      case ndi_push_result::queued: break;
      case ndi_push_result::queue_full:
        count_loss(frame_loss::ndi_output_full);
        kavo::core::log()->debug("Dropped NDI out frame {} (the output's queue is full)", fed.time);
        break;
      case ndi_push_result::not_running:
        kavo::core::log()->debug("Dropped NDI out frame {} (the output is stopped)", fed.time);
        break;
    }
  }
}

void MainView::send_cpu_frame_to_ndi(const frame_data& frame) {
  if (!ndi.ndi_ready.load() || settings.signal_fmt != static_cast<int32_t>(ndi_image_fmt::p216)) return;
  if (ndi.output.video_queue_length() >= 2) return;
  const unsigned width = frame.header.width;
  const unsigned height = frame.header.height;
  auto* pool = kavo::system::memory_pool::ptr;
  if (pool == nullptr || width == 0 || height == 0) return;
  // One 4-byte word a pixel in, w x h x 4 bytes out: a payload shorter than its header says is refused
  // rather than read past its end.
  const uint64_t bytes = static_cast<uint64_t>(width) * height * 4;
  if (frame.data.data == nullptr || frame.data.size < bytes) return;
  pooled_range buffer(pool->try_alloc(static_cast<size_t>(bytes), "ndi p216"));
  if (buffer.empty()) return;
  rgb10_to_p216(frame.data.data, buffer.data(), width, height, static_cast<int>(frame.header.color_space));
  ndi_out_data data;
  data.frame.xres = static_cast<int>(width);
  data.frame.yres = static_cast<int>(height);
  data.frame.FourCC = NDIlib_FourCC_video_type_P216;
  std::tie(data.frame.frame_rate_N, data.frame.frame_rate_D) =
      ndi_frame_rate(frame.header, settings.fps_override, settings.fps_override_val);
  data.frame.frame_format_type = NDIlib_frame_format_type_progressive;
  data.frame.timecode = NDIlib_send_timecode_synthesize;
  data.frame.line_stride_in_bytes = static_cast<int>(width * 2);
  data.frame.p_metadata = ndi_color_metadata(static_cast<kavo::network::signal_eotf>(ndi.ndi_eotf),
                                             frame.header.color_space);
  data.frame.p_data = static_cast<uint8_t*>(buffer.data());
  data.buffer = std::move(buffer);
  if (ndi.output.push(std::move(data)) == ndi_push_result::queue_full) count_loss(frame_loss::ndi_output_full);
}

}  // namespace kd
