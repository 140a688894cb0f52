#pragma once
// An exclusive lock on a name that several processes of this user bind or remove (a socket path): an
// flock on a lock file beside it, held from construction to destruction.
//
// The holder removes the lock file as it lets go, so no lock file outlives its use. A process that was
// waiting on the file just removed finds, once it holds the lock, that the path no longer names that
// file, and locks the file now there (or a new one) instead: only the file the path names is the lock.
//
// A lock file that is not a regular file of this user is refused, never locked: another user could
// hold it for ever, and a FIFO would stall the open.
#include "core/fbstring.h"

namespace kavo::fs {

class name_lock {
 public:
  explicit name_lock(fbstring lock_path);
  ~name_lock();
  name_lock(const name_lock&) = delete;
  name_lock& operator=(const name_lock&) = delete;

  bool held() const { return fd_ >= 0; }
  // Why the lock is not held ("" while it is).
  const fbstring& error() const { return error_; }

 private:
  fbstring path_;
  int fd_ = -1;
  fbstring error_;
};

}  // namespace kavo::fs
