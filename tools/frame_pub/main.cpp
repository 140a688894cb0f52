// kavo-frame-pub: publishes a moving test pattern on a stream id, as a video host's plug-in would.
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "network/zmq/server_zmq.h"
#include "tools/frame_link/test_pattern.h"
#include "tools/frame_link/tool_args.h"
#include "tools/frame_link/tool_session.h"

using namespace kavo;

namespace {

// A rate without a case here, such as 48, becomes fps_override; main also puts the rate itself in
// header.fps_value.
network::fps fps_for(long long rate) {
  switch (rate) {
    case 24: return network::fps::fps_24;
    case 25: return network::fps::fps_25;
    case 30: return network::fps::fps_30;
    case 50: return network::fps::fps_50;
    case 60: return network::fps::fps_60;
    default: return network::fps::fps_override;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const tools::tool_args args(argc, argv);
  if (args.has("help")) {
    std::puts("kavo-frame-pub [--stream ID] [--tcp] [--fallback PORT] [--width W] [--height H] [--fps N]\n"
              "               [--frames N] [--log PATH]\n"
              "Publishes a moving test pattern (RGB8U, 4 bytes per pixel) until stopped or N frames are sent.");
    return 0;
  }
  tools::start_tool_logger("kavo-frame-pub", args.text("log", ""));
  // The handlers go in before the socket is bound, so a signal during set-up already keeps the
  // frame loop from starting.
  const auto& stop = tools::stop_requested_on_signal();

  const std::string stream = args.text("stream", "kavo_display");
  const std::string fallback = args.text("fallback", "");
  const auto width = static_cast<uint32_t>(args.number("width", 1920));
  const auto height = static_cast<uint32_t>(args.number("height", 1080));
  const long long rate = args.number("fps", 25);
  const long long frame_limit = args.number("frames", -1);
  // The lower bound on the rate also protects the division that gives the frame period below.
  if (width < 1 || height < 1 || width > 32768 || height > 32768 || rate < 1 || rate > 1000) {
    std::fprintf(stderr, "kavo-frame-pub: width and height must be 1-32768 and fps 1-1000\n");
    return 2;
  }

  network::server_zmq server(stream.c_str(), args.has("tcp") ? network::server_zmq_type::tcp : network::server_zmq_type::ipc,
                             network::server_zmq_client_tracking::none, fallback.empty() ? nullptr : fallback.c_str(),
                             network::zmq_queue_policy::from_environment());
  // The constructor returns no status, so an empty endpoint is the sign that binding failed.
  if (server.bound_endpoint().empty()) {
    std::fprintf(stderr, "kavo-frame-pub: could not bind the frame socket (see the log)\n");
    return 1;
  }
  std::printf("kavo-frame-pub: publishing %ux%u at %lld fps on %s\n", width, height, rate, server.bound_endpoint().c_str());
  std::fflush(stdout);

  network::image_header header;
  header.width = width;
  header.height = height;
  header.bytes_per_pixel = 4;
  header.fps = fps_for(rate);
  header.fps_value = static_cast<double>(rate);
  // Widening to size_t first matters at the upper limit: 32768 * 32768 * 4 is 2^32, which would
  // wrap to 0 in 32 bits.
  std::vector<uint8_t> pixels(size_t{width} * height * 4);

  // Whole nanoseconds, rounded down: 25 fps gives 40,000,000 and 60 fps gives 16,666,666.
  const auto period = std::chrono::nanoseconds(1'000'000'000 / rate);
  auto next = std::chrono::steady_clock::now();
  // A negative limit, the default, means only a signal ends the loop.
  for (long long frame = 0; !stop.load() && (frame_limit < 0 || frame < frame_limit); ++frame) {
    tools::draw_moving_bars(pixels.data(), width, height, 4, static_cast<uint64_t>(frame));
    // The time field carries the frame index, not seconds.
    header.time = static_cast<double>(frame);
    header.timecode = network::timecode::from_frames(static_cast<uint32_t>(frame), static_cast<double>(rate));
    server.send_data(header, pixels.data(), pixels.size());
    // Each deadline is counted from the previous one, not from the present moment, so drawing and
    // sending time does not add up to drift. After a late frame sleep_until returns at once until
    // the schedule is caught up.
    next += period;
    std::this_thread::sleep_until(next);
  }
  server.stop();
  return 0;
}
