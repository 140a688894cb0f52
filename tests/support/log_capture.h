#pragma once
// The process log as the tests see it. The logger is started once per test program on a file of a
// temporary folder, at debug level.
//  - test_log_path / read_test_log: the file itself, for checks of the line pattern;
//  - log_capture: the messages logged while the object lives, for checks of what a call reported.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kavo::test {

// The log file of this test program (started on first use).
const std::string& test_log_path();
// Everything logged to the file so far (flushed first).
std::string read_test_log();

class log_capture {
 public:
  log_capture();
  ~log_capture();
  log_capture(const log_capture&) = delete;
  log_capture& operator=(const log_capture&) = delete;

  bool contains(const std::string& part) const;
  size_t count(const std::string& part) const;
  // Messages holding `part` that were logged at warning level or above.
  size_t warnings_with(const std::string& part) const;
  std::vector<std::string> lines() const;
  std::string text() const;  // every message, one per row, for failure messages

  struct sink_state {
    mutable std::mutex lock;
    std::vector<std::string> lines;
    std::vector<bool> warnings;  // per line: logged at warning level or above
  };

 private:
  std::shared_ptr<sink_state> state_;
};

}  // namespace kavo::test
