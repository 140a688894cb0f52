// kavo-ofx-host: loads an OpenFX bundle as a video host would and renders a moving test pattern
// through its effect, at a rate, from memory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "OFX/api/ofx_image_effect.h"
#include "tools/frame_link/test_pattern.h"
#include "tools/frame_link/tool_args.h"
#include "tools/frame_link/tool_session.h"
#include "tools/ofx_host/frame_rate.h"
#include "tools/ofx_host/ofx_host.h"

using namespace kavo;

namespace {

bool parse_size(const std::string& text, int& width, int& height) {
  return std::sscanf(text.c_str(), "%dx%d", &width, &height) == 2 && width > 0 && height > 0 && width <= 16384 &&
         height <= 16384;
}

// The 8-bit pattern as floats in 0..1, rows bottom first as OpenFX stores them.
void draw_frame(ofx_host::host_image& image, std::vector<uint8_t>& bytes, uint64_t index) {
  const auto& layout = image.layout();
  tools::draw_moving_bars(bytes.data(), static_cast<uint32_t>(layout.width), static_cast<uint32_t>(layout.height), 4,
                          index);
  for (int y = 0; y < layout.height; ++y) {
    auto* row = reinterpret_cast<float*>(image.row(layout.y1 + layout.height - 1 - y));
    const uint8_t* from = bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(layout.width) * 4;
    for (int i = 0; i < layout.width * 4; ++i) row[i] = static_cast<float>(from[i]) / 255.0f;
  }
}

int fail(const char* what, int status) {
  std::fprintf(stderr, "kavo-ofx-host: %s failed with status %d\n", what, status);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const tools::tool_args args(argc, argv);
  if (args.has("help") || !args.has("bundle")) {
    std::puts(
        "kavo-ofx-host --bundle PATH [--host-name NAME] [--size WxH] [--fps N] [--frames N] [--log PATH]\n"
        "Loads the OpenFX bundle, renders N frames (default: until stopped) of a moving pattern in float\n"
        "RGBA through its effect at N frames per second, then destroys the instance and unloads.");
    return args.has("help") ? 0 : 2;
  }
  tools::start_tool_logger("kavo-ofx-host", args.text("log", ""));
  const auto& stop = tools::stop_requested_on_signal();
  int width = 0;
  int height = 0;
  if (!parse_size(args.text("size", "1920x1080"), width, height)) {
    std::fprintf(stderr, "kavo-ofx-host: --size takes WxH, each 1-16384\n");
    return 2;
  }
  const double rate = ofx_host::render_rate(std::strtod(args.text("fps", "25").c_str(), nullptr));
  const long long frames = args.number("frames", -1);

  ofx_host::host_settings settings;
  settings.name = args.text("host-name", settings.name);
  ofx_host::host host(settings);
  std::string error;
  if (!host.open(args.text("bundle", ""), error)) {
    std::fprintf(stderr, "kavo-ofx-host: %s\n", error.c_str());
    return 1;
  }
  if (const OfxStatus s = host.load(); s != kOfxStatOK) return fail("load", s);
  if (const OfxStatus s = host.describe(); s != kOfxStatOK) return fail("describe", s);
  host.describe_in_contexts();
  const auto contexts = host.described_contexts();
  if (contexts.empty()) {
    std::fprintf(stderr, "kavo-ofx-host: the effect offers no context this host supports\n");
    return 1;
  }
  auto effect = host.create_instance(contexts.front());
  if (!effect) return fail("create instance", kOfxStatFailed);

  ofx_host::image_layout layout;
  layout.width = width;
  layout.height = height;
  ofx_host::host_image source(layout);
  ofx_host::host_image output(layout);
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  std::printf("kavo-ofx-host: %s as \"%s\", %dx%d at %g fps\n", host.plugin_identifier().c_str(), settings.name.c_str(),
              width, height, rate);
  std::fflush(stdout);

  const auto interval = std::chrono::duration<double>(1.0 / rate);
  auto next = std::chrono::steady_clock::now();
  int status = 0;
  for (long long i = 0; (frames < 0 || i < frames) && !stop.load(); ++i) {
    draw_frame(source, bytes, static_cast<uint64_t>(i));
    ofx_host::render_request request;
    request.time = static_cast<double>(i);
    request.source = &source;
    request.output = &output;
    if (const OfxStatus s = effect->render(request); s != kOfxStatOK) {
      status = fail("render", s);
      break;
    }
    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval);
    std::this_thread::sleep_until(next);
  }
  effect.reset();
  host.unload();
  host.close();
  return status;
}
