/*
 * Takes an exclusive flock on a file and keeps it for the object's life. The constructor opens,
 * checks, locks and then compares the path with the open file, starting over when they differ.
 */
#include "core/fs/name_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace kavo::fs {
namespace {

fbstring errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

bool names_the_file(const fbstring& path, const struct stat& locked) {
  // Device and inode identify a file only together; lstat compares a link at the path as itself.
  struct stat named {};
  return ::lstat(path.c_str(), &named) == 0 && named.st_dev == locked.st_dev && named.st_ino == locked.st_ino;
}

}  // namespace

name_lock::name_lock(fbstring lock_path) : path_(std::move(lock_path)) {
  for (;;) {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
      error_ = "cannot open " + path_ + ": " + errno_text(errno);
      return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
      ::close(fd);
      error_ = path_ + " is not a lock file of this user";
      return;
    }
    int locked = ::flock(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR) locked = ::flock(fd, LOCK_EX);
    if (locked != 0) {
      error_ = "cannot lock " + path_ + ": " + errno_text(errno);
      ::close(fd);
      return;
    }
    // Example: B waits on inode 10, A removes it and C creates inode 11. B then locks 10, finds 11
    // at the path and tries again.
    if (names_the_file(path_, info)) {
      fd_ = fd;
      return;
    }
    ::close(fd);  // its holder removed it on the way out
  }
}

name_lock::~name_lock() {
  // An object without the lock must not unlink another holder's file. Unlinking comes before
  // closing, while the lock still protects the name.
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace kavo::fs
