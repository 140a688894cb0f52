#pragma once
// The lines the process logger wrote from this object's construction on, so a test counts only its
// own lines in the test program's shared log file.
#include <cstddef>
#include <string>

#include "tests/support/log_capture.h"

namespace kavo::test {

class log_capture {
 public:
  log_capture() : start_(read_test_log().size()) {}

  std::string text() const { return read_test_log().substr(start_); }

  size_t count(const std::string& needle) const {
    const std::string all = text();
    size_t found = 0;
    for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + needle.size())) ++found;
    return found;
  }

 private:
  size_t start_;
};

}  // namespace kavo::test
