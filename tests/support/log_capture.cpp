#include "tests/support/log_capture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/log/logger.h"

namespace kavo::test {

const std::string& test_log_path() {
  static const std::string path = [] {
    const auto folder = std::filesystem::temp_directory_path() / ("kavo_test_log_" + std::to_string(getpid()));
    const std::string file = (folder / "test.log").string();
    core::start_logger(file, core::LogLevel::Debug, false);
    static const std::filesystem::path created = folder;
    std::atexit([] {
      core::shutdown_logger();
      std::error_code ignored;
      std::filesystem::remove_all(created, ignored);
    });
    return file;
  }();
  return path;
}

std::string read_test_log() {
  const std::string& path = test_log_path();
  core::log()->flush();
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace kavo::test
