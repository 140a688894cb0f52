#pragma once
// Captures the process log's lines for the lifetime of the object, so a test can check which error a
// failure reported.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kavo::test {

class log_capture {
 public:
  log_capture();
  ~log_capture();
  log_capture(const log_capture&) = delete;
  log_capture& operator=(const log_capture&) = delete;

  bool contains(const std::string& part) const;
  std::vector<std::string> lines() const;
  std::string text() const;  // every line, one per row, for failure messages

  struct sink_state {
    mutable std::mutex lock;
    std::vector<std::string> lines;
  };

 private:
  std::shared_ptr<sink_state> state_;
};

}  // namespace kavo::test
