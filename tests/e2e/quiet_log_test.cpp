// KavoDisplay's log at its default level over a start and a minute of a 25 fps stream from the plug-in:
// a handful of lines once the picture shows, none written per frame, no warning at start. The report of
// frames lost ("frames not shown in the last 10 s", at most one each 10 s) and of a main thread held up
// ("main window draw gap", after the first frame) tell of a busy machine and are not counted; the start
// itself writes its fixed set of lines (the renderer, the NDI runtime, ...) once.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e_support/e2e_session.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> log_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool tells_of_a_busy_machine(const std::string& line) {
  return line.find("frames not shown in the last 10 s") != std::string::npos ||
         (line.find("main window draw gap") != std::string::npos && line.find("(count=1)") == std::string::npos);
}

TEST(e2e_quiet_log, a_start_and_a_minute_of_a_25_fps_stream_write_a_handful_of_lines) {
  KAVO_REQUIRE_E2E_PREREQUISITES();
  kavo::e2e::host_process host;
  kavo::e2e::host_options bars;
  bars.width = 1280;
  bars.height = 720;
  bars.fps = 25;
  ASSERT_TRUE(host.start(bars)) << host.failure();
  kavo::e2e::display_home home;
  kavo::e2e::display_process display(home);
  kavo::e2e::display_options options;
  options.config_lines = {"window_w=1280", "window_h=800"};
  ASSERT_TRUE(display.start(options)) << display.failure();
  ASSERT_TRUE(display.wait_for_output("Preview ready: ", 90s)) << display.output() << host.output();
  const size_t at_picture = log_lines(home.log_path()).size();
  // The minute of showing the stream is what the count is about, not a wait for something to happen.
  std::this_thread::sleep_for(60s);
  const std::vector<std::string> lines = log_lines(home.log_path());
  ASSERT_TRUE(display.running()) << display.output();
  EXPECT_EQ(display.end_with(SIGTERM, 20s), 0) << display.output();
  EXPECT_EQ(host.stop(), 0) << host.output();

  std::string start_warnings, during, all;
  size_t at_start = 0, counted = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    all += "\n  " + lines[i];
    if (tells_of_a_busy_machine(lines[i])) continue;
    if (i < at_picture) {
      ++at_start;
      if (lines[i].find("main window draw gap") != std::string::npos || lines[i].find("names no key") != std::string::npos)
        start_warnings += "\n  " + lines[i];
    } else {
      ++counted;
      during += "\n  " + lines[i];
    }
  }
  EXPECT_TRUE(start_warnings.empty()) << "the start alarms with nothing wrong:" << start_warnings;
  EXPECT_LE(counted, 5u) << "lines of the minute of showing the stream:" << during;
  // The start's own lines, each once: a line per frame would bring hundreds before the first picture.
  EXPECT_LE(at_start, 40u) << "the whole log:" << all;
}

}  // namespace
