#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kavo::test {

temp_dir::temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kavo_test_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("temp_dir: mkdtemp failed");
  path_ = pattern;
}

temp_dir::~temp_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string unique_name(const std::string& prefix) {
  static std::atomic<int> counter{0};
  // The test script names its run, so what a run leaves behind (socket files in /tmp) can be told from
  // what other runs on the machine make at the same time.
  const char* run = std::getenv("KAVO_TEST_RUN_ID");
  const std::string run_part = run != nullptr && *run != '\0' ? std::string(run) + "_" : "";
  return prefix + "_" + run_part + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

}  // namespace kavo::test
