/*
 * Opens the plug-in folder, making it if needed, and takes the update lock in it, which is how
 * separate updates of one folder are kept apart. open must succeed before lock, since the lock
 * file is opened relative to the folder's descriptor. Both descriptors belong to the object,
 * including after a failed call, and the destructor closes them.
 */
#include "KavoDisplayCommon/plugin_installer/plugin_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/core.h>

#include "KavoDisplayCommon/plugin_installer/plugin_names.h"
#include "core/log/logger.h"

namespace kd {
namespace {

bool folder_failure(tree_failure& failure, int error, const kavo::fbstring& what) {
  failure.error = error;
  failure.what = what + ": " + std::strerror(error);
  return false;
}

// A slash at the end would make lstat follow a link, hiding it from the check in open. "/a/b//"
// becomes "/a/b", while "/" stays as it is.
kavo::fbstring without_trailing_slashes(kavo::fbstring path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// mkdir -p with 0755 whatever the umask, for the folders it makes.
bool make_folders(const kavo::fbstring& path, tree_failure& failure) {
  // Starts behind the leading slash and makes one level at a time: for "/a/b/c" the prefixes are
  // "/a", "/a/b" and at last the whole path.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const kavo::fbstring prefix = slash == kavo::fbstring::npos ? path : path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0755) == 0) {
      // mkdir's mode is cut by the umask, so it is set again, but only on folders made here;
      // existing ones keep theirs.
      if (chmod(prefix.c_str(), 0755) != 0) return folder_failure(failure, errno, "cannot set the mode of " + prefix);
    } else if (errno != EEXIST) {
      return folder_failure(failure, errno, "cannot make " + prefix);
    }
    if (slash == kavo::fbstring::npos) return true;
  }
}

}  // namespace

plugin_folder::~plugin_folder() {
  // Closing the only descriptor of the lock file's opening releases the flock, and O_CLOEXEC keeps
  // a program started meanwhile from holding it on.
  if (lock_fd_ >= 0) close(lock_fd_);  // gives the lock back
  if (fd_ >= 0) close(fd_);
}

bool plugin_folder::open(const kavo::fbstring& path, bool as_root, tree_failure& failure) {
  path_ = without_trailing_slashes(path);
  if (path_.empty() || path_.front() != '/') return folder_failure(failure, EINVAL, "the plugin folder " + path + " is not absolute");
  struct stat status {};
  if (lstat(path_.c_str(), &status) != 0) {
    if (errno != ENOENT) return folder_failure(failure, errno, "cannot inspect the plugin folder " + path_);
    if (!make_folders(path_, failure)) return false;
    // Looked at again, because the checks for root and the comparison after opening need the
    // status of the folder just made.
    if (lstat(path_.c_str(), &status) != 0) return folder_failure(failure, errno, "cannot inspect the plugin folder " + path_);
  }
  if (as_root) {
    if (S_ISLNK(status.st_mode)) return folder_failure(failure, ELOOP, "the plugin folder " + path_ + " is a symbolic link");
    if (!S_ISDIR(status.st_mode)) return folder_failure(failure, ENOTDIR, "the plugin folder " + path_ + " is not a folder");
    if ((status.st_mode & S_IWOTH) != 0)
      return folder_failure(failure, EPERM, "the plugin folder " + path_ + " is writable by others");
  }
  fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (as_root ? O_NOFOLLOW : 0));
  if (fd_ < 0) return folder_failure(failure, errno, "cannot open the plugin folder " + path_);
  struct stat opened {};
  // The checks above looked at a name, so the descriptor must be shown to lead to the same folder.
  // Without as_root a link is allowed, and lstat's inode would then differ from the opened
  // folder's.
  if (as_root && (fstat(fd_, &opened) != 0 || opened.st_ino != status.st_ino || opened.st_dev != status.st_dev))
    return folder_failure(failure, EAGAIN, "the plugin folder " + path_ + " changed while it was opened");
  return true;
}

bool plugin_folder::lock(std::chrono::milliseconds wait, std::stop_token stop, tree_failure& failure) {
  // O_NONBLOCK: a FIFO planted under the name must not hang the update; it is refused below.
  lock_fd_ = openat(fd_, plugin_names::lock_file, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (lock_fd_ < 0) return folder_failure(failure, errno, "cannot open the update lock in " + path_);
  struct stat status {};
  if (fstat(lock_fd_, &status) != 0 || !S_ISREG(status.st_mode))
    return folder_failure(failure, EINVAL, "the update lock in " + path_ + " is not a file");
  // flock has no time-out: the lock is tried again every tick until the wait is over.
  constexpr std::chrono::milliseconds tick{50};
  // The steady clock is not moved by changes of the system time, which could otherwise cut the
  // wait short or stretch it.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool said = false;
  // The lock is tried before the deadline is looked at, so even a wait of 0 gets one attempt.
  while (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return folder_failure(failure, errno, "cannot take the update lock in " + path_);
    if (!said) {
      kavo::core::log()->info("Waiting for another update of the plugin in {} to finish", path_);
      said = true;
    }
    if (stop.stop_requested()) return folder_failure(failure, ECANCELED, "stopped waiting for the update lock in " + path_);
    if (std::chrono::steady_clock::now() >= deadline) {
      failure.error = EWOULDBLOCK;
      // The cast drops fractions: 60000 ms reads as 60 s, 1500 ms as 1 s.
      failure.what = fmt::format("Gave up waiting for the update lock in {} after {} s: another update holds it", path_,
                                 std::chrono::duration_cast<std::chrono::seconds>(wait).count());
      return false;
    }
    std::this_thread::sleep_for(tick);
  }
  return true;
}

}  // namespace kd
