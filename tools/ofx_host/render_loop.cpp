#include "tools/ofx_host/render_loop.h"

#include <chrono>
#include <cstdio>
#include <thread>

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

bool output_matches(const source_pattern& pattern, const host_image& output, long long frame) {
  if (!pattern.first_difference(output)) return true;
  std::printf("kavo-ofx-host: output differs from the rendered image at frame %lld\n", frame);
  std::fflush(stdout);
  return false;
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
  host_image source(layout);
  host_image output(layout);
  source_pattern pattern(options.pattern, options.width, options.height, options.depth);

  const auto interval = std::chrono::duration_cast<render_clock::duration>(std::chrono::duration<double>(1.0 / options.fps));
  auto next = render_clock::now();
  bool differed = false;
  for (long long i = 0; (options.frames < 0 || i < options.frames) && !controls.stop.load(); ++i) {
    if (wait_while_paused(controls, i)) {
      if (controls.stop.load()) break;
      next = render_clock::now();  // the rate starts again from here, without catching up the pause
    }
    pattern.draw(static_cast<uint64_t>(i), source);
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
    if (options.check_output && !output_matches(pattern, output, i)) differed = true;
    next += interval;
    std::this_thread::sleep_until(next);
  }
  return differed ? 1 : 0;
}

}  // namespace kavo::ofx_host
