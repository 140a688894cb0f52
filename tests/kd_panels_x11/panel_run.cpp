/*
 * Queues steps as closures that do nothing until run() creates the application and hands it the
 * list, so what they capture by reference must outlive run().
 */
#include "tests/kd_panels_x11/panel_run.h"

#include <gtest/gtest.h>

#include "platform/ndi/ndi_recorder.h"
#include "tests/support/temp_dir.h"

namespace kd::test {

std::string split_layout_config(const std::string& stream, int height, bool autoconnect) {
  return "window_w=1600\nwindow_h=" + std::to_string(height) + "\nview_mode=0\nautoconnect2=" +
         (autoconnect ? "true" : "false") + "\nconnect_id=" + stream + "\n";
}

// The class declares stream_ before home_ and sender_, which both take the finished name. The base
// config ends in a newline, so extra_config starts on a line of its own.
panel_run::panel_run(const std::string& stream_prefix, int window_height, const std::string& extra_config)
    : stream_(kavo::test::unique_name(stream_prefix)),
      home_(split_layout_config(stream_, window_height, true) + extra_config),
      sender_(stream_),
      driver(steps) {}

void panel_run::check(std::string name, std::function<void(main_view_app&)> body) {
  // Returning true ends the step after a single call of the body.
  steps.push_back({std::move(name), [body = std::move(body)](main_view_app& a) {
                     body(a);
                     return true;
                   }});
}

void panel_run::stream_until_ndi_sends(const wire_frame& frame) {
  // The frame is copied because the caller's may be gone when the step runs.
  steps.push_back({"stream", [this, frame](main_view_app&) {
                     sender_.stream({frame});
                     return true;
                   }});
  steps.push_back(when("sending NDI", [](main_view_app& a) {
    return a.main_view().connection_state() == 2 && a.main_view().ndi.ndi_ready.load() &&
           kavo::platform::ndi::recorder::counts().video_sends >= 3;
  }));
}

void panel_run::run() {
  main_view_app app;
  // An empty string means success; after a failure EXPECT still lets the test's later checks run.
  EXPECT_EQ(run_steps(app, steps, limit), "");
}

}  // namespace kd::test
