/*
 * Keeps messages in arrival order under one mutex. The count from gather ties a popup to confirm:
 * pushes only append, so with two entries gathered and a third pushed meanwhile, confirm(2) takes
 * the first two and leaves the third.
 */
#include "KavoDisplayCommon/main_view/message_queue.h"

#include <algorithm>
#include <iterator>

namespace kd {

void message_queue::push(const kavo::fbstring& text, const std::function<void()>& on_ok) {
  std::lock_guard lock(mutex);
  entries.push_back({text, on_ok, std::nullopt});
}

void message_queue::push(message_entry entry) {
  std::lock_guard lock(mutex);
  entries.push_back(std::move(entry));
}

message_queue::gathered message_queue::gather() const {
  std::lock_guard lock(mutex);
  gathered all;
  for (const message_entry& entry : entries) {
    all.text += entry.text + "\n\n";
    // Entries without an action are skipped, so an index into actions is not an entry's index.
    if (entry.action) all.actions.push_back(*entry.action);
  }
  all.count = entries.size();
  return all;
}

void message_queue::confirm(size_t count) {
  kavo::fbvector<message_entry> shown;
  {
    std::lock_guard lock(mutex);
    const auto end = entries.begin() + static_cast<std::ptrdiff_t>(std::min(count, entries.size()));
    shown.assign(std::make_move_iterator(entries.begin()), std::make_move_iterator(end));
    entries.erase(entries.begin(), end);
  }
  // Runs after the lock's scope ends: std::mutex is not recursive, so a callback pushing here
  // would otherwise deadlock.
  for (const message_entry& entry : shown)
    if (entry.on_ok) entry.on_ok();
}

size_t message_queue::size() const {
  std::lock_guard lock(mutex);
  return entries.size();
}

}  // namespace kd
