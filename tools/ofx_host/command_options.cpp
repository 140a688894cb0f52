#include "tools/ofx_host/command_options.h"

#include <cstdio>
#include <cstdlib>

#include "tools/ofx_host/frame_rate.h"

namespace kavo::ofx_host {
namespace {

bool parse_image_size(const std::string& text, int& width, int& height) {
  char rest = 0;
  return std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &rest) == 2 && width > 0 && height > 0 &&
         width <= 16384 && height <= 16384;
}

}  // namespace

const char* const command_usage =
    "kavo-ofx-host --bundle PATH [--host-name NAME] [--size WxH] [--fps RATE] [--frames COUNT]\n"
    "              [--pattern bars|card] [--depth BITS] [--check-output] [--render-log PATH] [--log PATH]\n"
    "Loads the OpenFX bundle and renders COUNT frames (default: until stopped) through its effect at RATE\n"
    "frames per second (default 25, size 1920x1080), in float RGBA: the moving colour bars (bars, the\n"
    "default) or a still card of known patches (card), each value a code of BITS bits (1-16, default 10).\n"
    "Then it destroys the instance and unloads. SIGUSR1 pauses rendering with the plug-in loaded, SIGUSR2\n"
    "resumes; SIGINT and SIGTERM stop. --check-output compares the effect's output with the rendered image\n"
    "every frame, prints each frame that differs and then exits with 1. --render-log writes one line per\n"
    "rendered frame: its index and the CLOCK_MONOTONIC nanoseconds of its render call.";

bool read_command_options(const tools::tool_args& args, command_options& options, std::string& error) {
  options.bundle = args.text("bundle", "");
  if (options.bundle.empty()) {
    error = "--bundle PATH is needed";
    return false;
  }
  options.host_name = args.text("host-name", "");
  if (!parse_image_size(args.text("size", "1920x1080"), options.width, options.height)) {
    error = "--size takes WxH, each 1-16384";
    return false;
  }
  options.fps = render_rate(std::strtod(args.text("fps", "25").c_str(), nullptr));
  options.frames = args.number("frames", -1);
  const auto pattern = source_kind_named(args.text("pattern", "bars"));
  if (!pattern) {
    error = "--pattern takes bars or card";
    return false;
  }
  options.pattern = *pattern;
  const long long depth = args.number("depth", 10);
  if (depth < min_source_depth || depth > max_source_depth) {
    error = "--depth takes 1-16 bits";
    return false;
  }
  options.depth = static_cast<int>(depth);
  options.check_output = args.has("check-output");
  options.render_log = args.text("render-log", "");
  if (args.has("render-log") && options.render_log.empty()) {
    error = "--render-log needs a PATH";
    return false;
  }
  return true;
}

}  // namespace kavo::ofx_host
