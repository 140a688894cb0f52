#pragma once
// The kavo-ofx-host command's options, read from its arguments.
#include <string>

#include "OFX/api/ofx_image_effect.h"

#include "tools/frame_link/tool_args.h"
#include "tools/ofx_host/source_pattern.h"

namespace kavo::ofx_host {

struct command_options {
  std::string bundle;
  std::string host_name = "DaVinciResolve";  // the grading host the plug-in publishes in
  bool gpu_render = true;
  std::string clip_depth = kOfxBitDepthFloat;  // of the clips' images
  std::string without_suite;
  unsigned without_extensions = 0;
  int width = 1920;
  int height = 1080;
  double fps = 25;
  long long frames = -1;  // -1: until stopped
  source_kind pattern = source_kind::bars;
  int depth = 10;
  bool check_output = false;
  std::string render_log;  // empty: none
};

extern const char* const command_usage;

// False with the reason when an option is missing or out of range.
bool read_command_options(const tools::tool_args& args, command_options& options, std::string& error);

}  // namespace kavo::ofx_host
