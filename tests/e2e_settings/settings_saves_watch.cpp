/*
 * Turns the inotify events of one folder into a queue that the waits consume in order. A wait pops
 * events until one fits both its mask and its name test, and refills the queue from the descriptor
 * when it runs dry. Popped events that do not fit are gone, so waits must be called in the order
 * in which a save takes its steps.
 */
#include "tests/e2e_settings/settings_saves_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace kavo::e2e {
namespace {

bool the_file(const std::string& name) { return name == "config.ini"; }
bool a_temporary(const std::string& name) { return name.starts_with("config.ini.") && name.ends_with(".tmp"); }

}  // namespace

settings_saves_watch::settings_saves_watch(const std::string& folder)
    : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  // The watch is on the folder because a rename onto config.ini brings a new inode, which a watch
  // on the file itself would not follow.
  if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CREATE | IN_MOVED_TO) < 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

settings_saves_watch::~settings_saves_watch() {
  if (fd_ >= 0) ::close(fd_);
}

void settings_saves_watch::forget() {
  // Drains the kernel's queue first: clearing only the deque would let events that are still
  // unread show up in the next wait.
  while (read_events(std::chrono::milliseconds(0))) {
  }
  events_.clear();
}

bool settings_saves_watch::wait_for_open(std::chrono::milliseconds limit) { return wait_for(IN_OPEN, the_file, limit); }

bool settings_saves_watch::wait_for_temporary(std::chrono::milliseconds limit) {
  return wait_for(IN_CREATE, a_temporary, limit);
}

bool settings_saves_watch::wait_for_replace(std::chrono::milliseconds limit) {
  return wait_for(IN_MOVED_TO, the_file, limit);
}

bool settings_saves_watch::wait_for(uint32_t mask, bool (*named)(const std::string&), std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    while (!events_.empty()) {
      const event next = events_.front();
      events_.pop_front();
      if ((next.mask & mask) != 0 && named(next.name)) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0 || !read_events(left)) return false;
  }
}

bool settings_saves_watch::read_events(std::chrono::milliseconds limit) {
  if (fd_ < 0) return false;
  pollfd ready{fd_, POLLIN, 0};
  int polled = 0;
  do polled = ::poll(&ready, 1, static_cast<int>(limit.count()));
  while (polled < 0 && errno == EINTR);
  if (polled <= 0) return false;
  alignas(inotify_event) char buffer[16384];
  const ssize_t got = ::read(fd_, buffer, sizeof(buffer));
  if (got <= 0) return false;
  for (ssize_t at = 0; at < got;) {
    const auto* raw = reinterpret_cast<const inotify_event*>(buffer + at);
    events_.push_back({raw->mask, raw->len > 0 ? std::string(raw->name) : std::string()});
    // `len` counts the name with its NUL padding, so "config.ini" takes 16 bytes after the 16-byte
    // header and the next event starts 32 bytes on.
    at += static_cast<ssize_t>(sizeof(inotify_event) + raw->len);
  }
  return true;
}

}  // namespace kavo::e2e
