#pragma once
// The processor errors of one instance: each distinct text reaches the host once as an error message
// (a failure that persists would otherwise post on every render, and some hosts show each one as a modal
// dialog), and every occurrence is logged, at most one line per text per period with the count since
// the last line.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class processor_error_posts {
 public:
  static constexpr int64_t log_period_ns = 10'000'000'000;
  // Texts beyond this many are logged and no longer posted: the memory of one instance stays bounded.
  static constexpr size_t max_texts = 64;

  struct decision {
    bool post = false;      // first time for this text: post it
    uint64_t log_count = 0;  // occurrences the log line covers now; 0: no line now
  };
  // One occurrence of `text` at `now_ns` (steady clock).
  decision occur(const std::string& text, int64_t now_ns);

 private:
  struct seen_text {
    int64_t last_logged_ns = 0;
    uint64_t unreported = 0;
  };
  std::mutex lock_;  // renders of one instance run at once
  std::map<std::string, seen_text> texts_;
};
