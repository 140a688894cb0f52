// NDI as the main view's start brings it up, on a stream of frames shown in the window. Without a
// runtime, or with a sender that does not start, NDI stays off: the start says why in one warning and
// the displayed frames get no bridge pass and no read-back. With both up the same frames are converted,
// read back and sent. Each row runs in a process of its own (ctest's), since the backend is chosen once
// per process, from the environment the row sets before the start.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/ndi/ndi_recorder.h"
#include "platform/ndi/ndi_status.h"
#include "tests/kd_main_view_x11/frame_sender.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/kd_main_view_x11/road_steps.h"
#include "tests/support/log_capture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/temp_dir.h"

namespace {
using kd::test::main_view_app;
namespace ndi = kavo::platform::ndi;

struct ndi_start_case {
  const char* name;
  const char* backend;      // KAVO_NDI_BACKEND; null: unset, so the runtime is looked for
  bool sender_taken;        // the output runs before the start, so the start's own sender start fails
  ndi::backend chosen;      // what the process's choice must be for the row to mean anything
  const char* warning;      // the one warning that mentions NDI; null: none
  bool ndi_on;
};

// An environment variable set (or unset) for the test's scope.
class scoped_variable {
 public:
  scoped_variable(const char* name, const char* value) : name_(name) {
    if (const char* before = std::getenv(name)) saved_ = before;
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~scoped_variable() {
    if (saved_) setenv(name_, saved_->c_str(), 1);
    else unsetenv(name_);
  }
  scoped_variable(const scoped_variable&) = delete;
  scoped_variable& operator=(const scoped_variable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// What the feed had done by the time enough frames were shown, read before shutdown releases it.
struct feed_seen {
  bool ndi_ready = false;
  bool bridge_built = false;  // any of the three NDI bridges made its shader: a bridge pass ran
  unsigned ndi_time_us = 0;
  size_t readbacks = 0;
};

class main_view_ndi_start : public ::testing::TestWithParam<ndi_start_case> {};

TEST_P(main_view_ndi_start, leaves_ndi_off_unless_runtime_and_sender_are_up_and_shows_the_frames) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const ndi_start_case& c = GetParam();
  kavo::test::temp_dir no_runtime;  // a runtime folder without the library
  const scoped_variable backend("KAVO_NDI_BACKEND", c.backend);
  const scoped_variable runtime_dir("NDI_RUNTIME_DIR_V6", no_runtime.path().c_str());
  ASSERT_EQ(ndi::current_status().backend, c.chosen)
      << "the NDI backend was chosen before this test set its environment: run the row in a process of its own";

  const std::string stream = kavo::test::unique_name("kd_ndi_start");
  kd::test::temporary_home home(kd::test::road_config(stream));
  kd::test::frame_sender sender(stream);
  kavo::test::log_capture log;
  main_view_app app;
  kd::MainView& view = app.main_view();
  if (c.sender_taken) {
    ASSERT_TRUE(view.ndi.output.start());
  }
  std::atomic<int> processed{0};
  view.road_observer = [&](kd::MainView::road_point point, const kavo::network::image_header&) {
    if (point == kd::MainView::road_point::processed) ++processed;
  };
  constexpr int enough = 12;
  feed_seen seen;
  std::vector<kd::test::road_step> steps = {
      {"stream", [&](main_view_app&) {
         sender.stream({kd::test::flat_frame(64, 36, 40, 120, 200)});
         return true;
       }},
      kd::test::when(
          "frames shown",
          [&](main_view_app& a) {
            return processed.load() >= enough && (!c.ndi_on || ndi::recorder::counts().video_sends >= 3) && a.draws > 0;
          },
          [&](main_view_app& a) {
            kd::MainView& v = a.main_view();
            seen.ndi_ready = v.ndi.ndi_ready.load();
            seen.bridge_built = v.bridges.rgb10_bridge.shader || v.bridges.rgb_to_uyvy_bridge.shader ||
                                v.bridges.rgb_to_p216_bridge.shader;
            seen.ndi_time_us = v.ndi.ndi_time_us;
            seen.readbacks = log.count("Downloading");
          }),
  };
  EXPECT_EQ(kd::test::run_steps(app, steps), "");

  EXPECT_GE(processed.load(), enough) << "frames are shown whether or not NDI is on";
  EXPECT_EQ(seen.ndi_ready, c.ndi_on);
  EXPECT_EQ(seen.bridge_built, c.ndi_on) << "a bridge pass ran";
  EXPECT_EQ(seen.ndi_time_us != 0, c.ndi_on);
  if (c.ndi_on) {
    EXPECT_GE(seen.readbacks, 3u);
  } else {
    EXPECT_EQ(seen.readbacks, 0u) << log.text();
    EXPECT_EQ(ndi::recorder::counts().video_sends, 0u);
  }
  EXPECT_EQ(log.warnings_with("NDI"), c.warning != nullptr ? 1u : 0u) << log.text();
  if (c.warning != nullptr) {
    EXPECT_EQ(log.warnings_with(c.warning), 1u) << log.text();
  }
  EXPECT_EQ(ndi::outstanding_initializations(), 0) << "the runtime closed at shutdown";
}

INSTANTIATE_TEST_SUITE_P(
    starts, main_view_ndi_start,
    ::testing::Values(ndi_start_case{"runtime_missing", nullptr, false, ndi::backend::unavailable,
                                     "NDI runtime not found (", false},
                      ndi_start_case{"sender_not_started", "recorder", true, ndi::backend::recorder,
                                     "Could not start the NDI output", false},
                      ndi_start_case{"both_up", "recorder", false, ndi::backend::recorder, nullptr, true}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
