// The road trace as the soak script reads it: the lines the main view writes under KAVO_ROAD_TRACE go
// through the script's own parser (scripts/soak/trace_lines.py), so a change on either side that the
// other does not follow fails here rather than in a 15-minute soak that reports nonsense.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "system/app_linux_gl/frames/window_render_stats.h"
#include "tests/kd_main_view/main_view_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string parser = std::string(KAVO_TEST_SOURCE_DIR) + "/../scripts/soak/trace_lines.py";

std::string parsed_by_the_script(const std::string& trace) {
  kavo::test::child_options options;
  options.argv = {KAVO_SYSTEM_PYTHON, parser, trace};
  const kavo::test::child_result result = kavo::test::run_child(options);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  return result.output;
}

TEST(road_trace, frames_are_paired_with_the_present_that_showed_them_and_read_back_by_the_script) {
  kd::test::shared_memory_pool();
  kavo::test::temp_dir dir;
  const std::string trace = dir.file("trace.txt");
  setenv(kd::road_trace::environment_variable, trace.c_str(), 1);
  kavo::window_render_stats& stats = kavo::g_window_render_stats[0];
  kavo::reset_window_render_stats(stats);
  {
    kd::MainView view;
    view.trace.open_from_environment();
    unsetenv(kd::road_trace::environment_variable);
    view.counts.displayed_frames.store(3);
    view.counts.losses.count(kd::frame_loss::queue_full, 2);
    view.counts.losses.count(kd::frame_loss::stream_end, 5);

    view.trace.ui_frame(view);  // the first UI frame writes the counts at once
    view.trace.frame_processed(41.0);
    view.trace.ui_frame(view);  // no present yet: nothing for the frame
    kavo::record_presentation(stats, 12.5);
    view.trace.ui_frame(view);
    view.trace.frame_processed(42.5);
    view.trace.frame_processed(43.0);  // 42.5 was never presented
    kavo::record_presentation(stats, 12.75);
    kavo::record_presentation(stats, 12.8);
    view.trace.ui_frame(view);
    view.trace.finish(view);
    view.trace.frame_processed(44.0);  // after finish: nothing
  }
  const std::string lines = parsed_by_the_script(trace);
  std::istringstream in(lines);
  std::string line;
  std::vector<std::string> frames, counts;
  while (std::getline(in, line)) {
    ASSERT_NE(line, "null") << "a line the script cannot read:\n" << lines;
    (line.find("\"kind\": \"frame\"") != std::string::npos ? frames : counts).push_back(line);
  }
  ASSERT_EQ(frames.size(), 3u) << lines;
  EXPECT_EQ(frames[0], R"({"kind": "frame", "time": 41.0, "present_ns": 12500000000})");
  EXPECT_EQ(frames[1], R"({"kind": "frame", "time": 42.5, "present_ns": -1})");
  EXPECT_EQ(frames[2], R"({"kind": "frame", "time": 43.0, "present_ns": 12800000000})");
  ASSERT_EQ(counts.size(), 2u) << "one at the first UI frame, one at finish:\n" << lines;
  for (const std::string& c : counts) {
    for (const char* field : {R"("displayed": 3,)", R"("queue_full": 2,)", R"("stream_end": 5,)", R"("late": 0,)",
                              R"("link": 0,)", R"("receive_slots": 0})"})
      EXPECT_NE(c.find(field), std::string::npos) << field << " in " << c;
  }
}

}  // namespace
