#pragma once
// Routes the process logger into a file of a fresh folder for the life of the object, so a test can
// look for the lines a component wrote.
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

#include "core/log/logger.h"
#include "tests/support/temp_dir.h"

namespace kavo::test {

class log_capture {
 public:
  log_capture() {
    kavo::core::shutdown_logger();
    kavo::core::start_logger(dir_.file("capture.log"), kavo::core::LogLevel::Default, false);
  }
  ~log_capture() { kavo::core::shutdown_logger(); }
  log_capture(const log_capture&) = delete;
  log_capture& operator=(const log_capture&) = delete;

  std::string text() const {
    kavo::core::log()->flush();
    std::ifstream file(dir_.file("capture.log"));
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
  }

  size_t count(const std::string& needle) const {
    const std::string all = text();
    size_t found = 0;
    for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + needle.size())) ++found;
    return found;
  }

 private:
  temp_dir dir_;
};

}  // namespace kavo::test
