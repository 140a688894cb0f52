#pragma once
// A queue of user-facing messages, each a text and what to run when the user confirms it. Any thread
// may add to it; the popup that shows it runs on the main thread. The popup shows what it gathered and,
// on confirmation, takes out exactly those entries and runs their callbacks with no lock held, so a
// callback may queue a message (into this queue or another), which then waits for the next popup.
#include <cstddef>
#include <functional>
#include <mutex>

#include "core/fbstring.h"

namespace kd {

struct message_entry {
  kavo::fbstring text;
  std::function<void()> on_ok;  // may be empty
};

class message_queue {
 public:
  struct gathered {
    kavo::fbstring text;  // every entry's text followed by a blank line
    size_t count = 0;
  };

  void push(const kavo::fbstring& text, const std::function<void()>& on_ok);
  gathered gather() const;
  // Takes out the first `count` entries (fewer when fewer are left) and runs their callbacks in order.
  void confirm(size_t count);
  size_t size() const;

 private:
  mutable std::mutex mutex;
  kavo::fbvector<message_entry> entries;
};

}  // namespace kd
