// kavo-ofx-host: loads an OpenFX bundle as a video host would and renders a test pattern through its
// effect, at a rate, from memory (command_options.cpp has its usage).
#include <cstdio>
#include <memory>
#include <string>

#include "OFX/api/ofx_image_effect.h"
#include "tools/frame_link/tool_args.h"
#include "tools/frame_link/tool_session.h"
#include "tools/ofx_host/command_options.h"
#include "tools/ofx_host/ofx_host.h"
#include "tools/ofx_host/render_loop.h"
#include "tools/ofx_host/render_pause.h"

using namespace kavo;

namespace {

void fail(const char* what, int status) {
  std::fprintf(stderr, "kavo-ofx-host: %s failed with status %d\n", what, status);
}

// Load, describe and the first context the effect and the host share; null when a step failed.
std::unique_ptr<ofx_host::instance> create_effect(ofx_host::host& host, const std::string& bundle) {
  std::string error;
  if (!host.open(bundle, error)) {
    std::fprintf(stderr, "kavo-ofx-host: %s\n", error.c_str());
    return nullptr;
  }
  if (const OfxStatus s = host.load(); s != kOfxStatOK) {
    fail("load", s);
    return nullptr;
  }
  if (const OfxStatus s = host.describe(); s != kOfxStatOK) {
    fail("describe", s);
    return nullptr;
  }
  if (const OfxStatus s = host.describe_in_contexts(); s != kOfxStatOK) {
    fail("describe in context", s);
    return nullptr;
  }
  const auto contexts = host.described_contexts();
  if (contexts.empty()) {
    std::fprintf(stderr, "kavo-ofx-host: the effect offers no context this host supports\n");
    return nullptr;
  }
  auto effect = host.create_instance(contexts.front());
  if (!effect) fail("create instance", kOfxStatFailed);
  return effect;
}

}  // namespace

int main(int argc, char** argv) {
  const tools::tool_args args(argc, argv);
  if (args.has("help")) {
    std::puts(ofx_host::command_usage);
    return 0;
  }
  tools::start_tool_logger("kavo-ofx-host", args.text("log", ""));
  ofx_host::command_options options;
  std::string error;
  if (!ofx_host::read_command_options(args, options, error)) {
    std::fprintf(stderr, "kavo-ofx-host: %s\n%s\n", error.c_str(), ofx_host::command_usage);
    return 2;
  }
  // Before the plug-in is loaded, so that its threads inherit the blocked pause signals.
  const ofx_host::pause_signals pause;
  const ofx_host::render_controls controls{tools::stop_requested_on_signal(), pause.paused()};

  ofx_host::host_settings settings;
  settings.name = options.host_name;
  settings.gpu_render = options.gpu_render;
  if (!options.without_suite.empty()) settings.withheld_suites.insert(options.without_suite);
  settings.withheld_extensions = options.without_extensions;
  ofx_host::host host(settings);
  auto effect = create_effect(host, options.bundle);
  if (!effect) return 1;
  std::printf("kavo-ofx-host: %s as \"%s\", %dx%d at %g fps\n", host.plugin_identifier().c_str(), settings.name.c_str(),
              options.width, options.height, options.fps);
  std::printf("kavo-ofx-host: clips of %s, GPU render extensions %s\n", options.clip_depth.c_str(),
              options.gpu_render ? "on" : "off");
  std::fflush(stdout);
  const int status = ofx_host::render_frames(*effect, options, controls);
  effect.reset();
  host.unload();
  host.close();
  return status;
}
