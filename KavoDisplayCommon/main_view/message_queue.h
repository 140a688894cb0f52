#pragma once
// A queue of user-facing messages, each a text and what to run when the user confirms it. Any thread
// may add to it; the popup that shows it runs on the main thread. The popup shows what it gathered and,
// on confirmation, takes out exactly those entries and runs their callbacks with no lock held, so a
// callback may queue a message (into this queue or another), which then waits for the next popup.
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>

#include "core/fbstring.h"

namespace kd {

// A button the popup shows beside "OK" while the message is up; a click runs `run` on the main thread
// and leaves the message in place.
struct message_action {
  kavo::fbstring label;
  std::function<void()> run;
};

struct message_entry {
  kavo::fbstring text;
  std::function<void()> on_ok;    // may be empty
  std::optional<message_action> action;
};

class message_queue {
 public:
  struct gathered {
    kavo::fbstring text;  // every entry's text followed by a blank line
    size_t count = 0;
    kavo::fbvector<message_action> actions;  // of the gathered entries, in their order
  };

  void push(const kavo::fbstring& text, const std::function<void()>& on_ok);
  void push(message_entry entry);
  gathered gather() const;
  // Takes out the first `count` entries (fewer when fewer are left) and runs their callbacks in order.
  void confirm(size_t count);
  size_t size() const;

 private:
  mutable std::mutex mutex;
  kavo::fbvector<message_entry> entries;
};

}  // namespace kd
