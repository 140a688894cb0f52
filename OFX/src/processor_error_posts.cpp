/*
 * Decides for each occurrence of an error text whether to post it and how many occurrences to log,
 * under one lock.
 */
#include "OFX/src/processor_error_posts.h"

processor_error_posts::decision processor_error_posts::occur(const std::string& text, int64_t now_ns) {
  std::lock_guard guard(lock_);
  decision out;
  auto found = texts_.find(text);
  if (found == texts_.end()) {
    if (texts_.size() >= max_texts) {
      out.log_count = 1;
      return out;
    }
    found = texts_.emplace(text, seen_text{}).first;
    out.post = true;
    found->second.last_logged_ns = now_ns;
    out.log_count = 1;
    return out;
  }
  seen_text& seen = found->second;
  ++seen.unreported;
  // Occurrences at 0, 3, 6 and 11 s log 1, nothing, nothing and then 3.
  if (now_ns - seen.last_logged_ns < log_period_ns) return out;
  seen.last_logged_ns = now_ns;
  out.log_count = seen.unreported;
  seen.unreported = 0;
  return out;
}
