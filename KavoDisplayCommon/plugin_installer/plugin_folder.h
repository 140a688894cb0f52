#pragma once
// The OpenFX plug-in folder as one replacement holds it: an open descriptor (every later step works
// relative to it, so a folder renamed or replaced meanwhile is not followed) and the update lock.
#include <chrono>
#include <stop_token>

#include "KavoDisplayCommon/plugin_installer/bundle_tree_ops.h"

namespace kd {

class plugin_folder {
 public:
  plugin_folder() = default;
  ~plugin_folder();
  plugin_folder(const plugin_folder&) = delete;
  plugin_folder& operator=(const plugin_folder&) = delete;

  // Opens `path`, making it (0755, with its parents) when missing. As root it refuses a folder that is
  // a link, not a folder, or writable by others: root would install a plug-in that every user's host
  // loads into a place another user controls.
  bool open(const kavo::fbstring& path, bool as_root, tree_failure& failure);
  // Takes the exclusive update lock (flock on the lock file in the folder), held until destruction. While
  // another update holds it, waits at most `wait` (saying so in the log), and not past a stop of `stop`.
  bool lock(std::chrono::milliseconds wait, std::stop_token stop, tree_failure& failure);

  int fd() const { return fd_; }
  const kavo::fbstring& path() const { return path_; }

 private:
  int fd_ = -1;
  int lock_fd_ = -1;
  kavo::fbstring path_;
};

}  // namespace kd
