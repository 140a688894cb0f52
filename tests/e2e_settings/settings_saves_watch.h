#pragma once
// KavoDisplay's saves of config.ini seen as they happen, through inotify on the file's folder. A save
// opens config.ini first (it keeps what others saved meanwhile), writes a temporary beside it and
// renames that over it; so an opening of config.ini while the program drags a slider is a save that
// has begun, a new config.ini.*.tmp one that writes, and a rename onto config.ini one that has ended.
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

namespace kavo::e2e {

class settings_saves_watch {
 public:
  explicit settings_saves_watch(const std::string& folder);
  ~settings_saves_watch();
  settings_saves_watch(const settings_saves_watch&) = delete;
  settings_saves_watch& operator=(const settings_saves_watch&) = delete;

  bool ready() const { return fd_ >= 0; }
  // Drops what happened so far: the waits see only later events.
  void forget();
  // Each waits for the next such event, up to `limit` (false then).
  bool wait_for_open(std::chrono::milliseconds limit);
  // The creation of a save's temporary (config.ini.*.tmp).
  bool wait_for_temporary(std::chrono::milliseconds limit);
  bool wait_for_replace(std::chrono::milliseconds limit);

 private:
  struct event {
    uint32_t mask;
    std::string name;
  };
  bool wait_for(uint32_t mask, bool (*named)(const std::string&), std::chrono::milliseconds limit);
  // Reads what the kernel has queued, waiting up to `limit` for the first event; false when none came.
  bool read_events(std::chrono::milliseconds limit);

  int fd_ = -1;
  std::deque<event> events_;
};

}  // namespace kavo::e2e
