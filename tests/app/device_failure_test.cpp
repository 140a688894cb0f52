// Without a GL 4.5 device the shell cannot run: it logs the message, shows it (on stderr without a
// display) with the title "System Error", and ends the process by abort.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(device_failure, logs_the_message_shows_it_on_stderr_and_aborts) {
  kavo::test::temp_dir folder;
  const std::string log_path = folder.file("device.log");
  kavo::test::child_options options;
  options.argv = {KAVO_DEVICE_FAILURE_HELPER, log_path};
  options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  options.set_env = {{"XDG_RUNTIME_DIR", folder.path()}};
  const kavo::test::child_result result = kavo::test::run_child(options);
  ASSERT_TRUE(result.started);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.signal, SIGABRT) << result.output;
  EXPECT_NE(result.output.find("System Error: Could not create an OpenGL device!\n\n\n"), std::string::npos)
      << result.output;
  std::ifstream in(log_path);
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("Could not create an OpenGL device!"), std::string::npos) << log.str();
}

}  // namespace
