// The application's log when its settings folder cannot be written: run sends it to standard error,
// after one line that says why, instead of logging nothing at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/log/logger.h"
#include "system/app/app.h"
#include "tests/support/temp_dir.h"

namespace {

// An application that logs at its entry and goes no further: run ends before any window.
class entry_only_app final : public kavo::app {
 public:
  bool on_entry() override {
    kavo::core::log()->info("entry_only_app: on_entry ran");
    return false;
  }
  void on_exit() override {}
  bool init() override { return true; }
  void draw() override {}
  void shutdown() override {}
};

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(app_run, an_unwritable_settings_folder_sends_the_log_to_stderr) {
  kavo::test::temp_dir dir;
  std::ofstream(dir.file("KavoDisplay")) << "a file where the settings folder should be";
  const std::string log_path = dir.file("KavoDisplay/kavo_display.log");
  const std::string captured = dir.file("stderr.txt");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(3);
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    entry_only_app application;
    kavo::app_settings settings;
    settings.log_path = log_path.c_str();
    kavo::app::run(application, settings);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  const std::string text = read_all(captured);
  const std::string why = "start_logger: cannot log to " + log_path + ": ";
  ASSERT_NE(text.find(why), std::string::npos) << text;
  EXPECT_EQ(text.find(why), text.rfind(why)) << "one line says why:\n" << text;
  EXPECT_NE(text.find("entry_only_app: on_entry ran\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Shutting down the logger.\n"), std::string::npos) << text;
}

}  // namespace
