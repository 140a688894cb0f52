#include "tools/ofx_host/render_loop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "OFX/api/ofx_image_effect.h"

#include "tools/ofx_host/render_log.h"
#include "tools/ofx_host/source_pattern.h"

namespace kavo::ofx_host {
namespace {

using render_clock = std::chrono::steady_clock;

// Until resumed or stopped; true when it paused at all. The effect stays as it is meanwhile.
bool wait_while_paused(const render_controls& controls, long long next_frame) {
  if (!controls.paused.load() || controls.stop.load()) return false;
  std::printf("kavo-ofx-host: paused before frame %lld\n", next_frame);
  std::fflush(stdout);
  while (controls.paused.load() && !controls.stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::printf("kavo-ofx-host: resumed at frame %lld\n", next_frame);
  std::fflush(stdout);
  return true;
}

// A plug-in that leaves its output alone must not pass for one that copied the source: the output holds
// NaNs, not the last frame, before each render.
void clear_for_check(host_image& output) { output.fill(0xFF); }

// At float the output is the picture itself; at an integer depth, the source's codes.
bool output_matches(const source_pattern& pattern, const host_image& source, const host_image& output,
                    long long frame) {
  const image_layout& layout = source.layout();
  bool same = true;
  if (layout.depth == kOfxBitDepthFloat) {
    same = !pattern.first_difference(output);
  } else {
    for (int y = layout.y1; y < layout.y1 + layout.height && same; ++y) same = output.row_equals(source, y);
  }
  if (same) return true;
  std::printf("kavo-ofx-host: output differs from the rendered image at frame %lld\n", frame);
  std::fflush(stdout);
  return false;
}

// The float picture as codes of an integer clip depth: round(value x max).
void convert_rows(const host_image& picture, host_image& image) {
  const image_layout& layout = image.layout();
  const size_t values = static_cast<size_t>(layout.width) * 4;
  for (int y = layout.y1; y < layout.y1 + layout.height; ++y) {
    const auto* from = reinterpret_cast<const float*>(picture.row(y));
    if (layout.depth == kOfxBitDepthByte) {
      auto* to = image.row(y);
      for (size_t i = 0; i < values; ++i) to[i] = static_cast<uint8_t>(std::lround(std::clamp(from[i], 0.0f, 1.0f) * 255.0f));
    } else {
      auto* to = reinterpret_cast<uint16_t*>(image.row(y));
      for (size_t i = 0; i < values; ++i)
        to[i] = static_cast<uint16_t>(std::lround(std::clamp(from[i], 0.0f, 1.0f) * 65535.0f));
    }
  }
}

}  // namespace

int render_frames(instance& effect, const command_options& options, const render_controls& controls) {
  render_log frame_log;
  if (!options.render_log.empty() && !frame_log.open(options.render_log)) {
    std::fprintf(stderr, "kavo-ofx-host: cannot write the render log %s\n", options.render_log.c_str());
    return 1;
  }
  image_layout layout;
  layout.width = options.width;
  layout.height = options.height;
  host_image picture(layout);  // the pattern in float; the source itself at the float clip depth
  layout.depth = options.clip_depth;
  host_image converted(layout);
  host_image output(layout);
  const bool is_float = options.clip_depth == kOfxBitDepthFloat;
  host_image& source = is_float ? picture : converted;
  source_pattern pattern(options.pattern, options.width, options.height, options.depth);

  const auto interval = std::chrono::duration_cast<render_clock::duration>(std::chrono::duration<double>(1.0 / options.fps));
  auto next = render_clock::now();
  bool differed = false;
  for (long long i = 0; (options.frames < 0 || i < options.frames) && !controls.stop.load(); ++i) {
    if (wait_while_paused(controls, i)) {
      if (controls.stop.load()) break;
      next = render_clock::now();  // the rate starts again from here, without catching up the pause
    }
    pattern.draw(static_cast<uint64_t>(i), picture);
    if (!is_float) convert_rows(picture, converted);
    if (options.check_output) clear_for_check(output);
    render_request request;
    request.time = static_cast<double>(i);
    request.source = &source;
    request.output = &output;
    const int64_t render_ns = monotonic_now_ns();
    if (const OfxStatus s = effect.render(request); s != kOfxStatOK) {
      std::fprintf(stderr, "kavo-ofx-host: render failed with status %d at frame %lld\n", s, i);
      return 1;
    }
    frame_log.write(static_cast<uint64_t>(i), render_ns);
    if (options.check_output && !output_matches(pattern, source, output, i)) differed = true;
    next += interval;
    std::this_thread::sleep_until(next);
  }
  return differed ? 1 : 0;
}

}  // namespace kavo::ofx_host
