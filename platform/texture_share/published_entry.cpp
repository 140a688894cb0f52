/*
 * Publishes one server's entry by building a locked temporary file and renaming it over the
 * entry's name, then remembers the file's device and inode. The open descriptor carries the lock,
 * so moving it into lock_ is what marks the entry as published. remove uses the remembered
 * identity to unlink only its own file, then gives up the lock.
 */
#include "platform/texture_share/published_entry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "core/log/logger.h"

namespace kavo::platform::texture_share {
namespace {

std::string entry_os_error() { return std::error_code(errno, std::generic_category()).message(); }

// write may take only part of the text or be interrupted by a signal, so it goes on from the bytes
// already done.
bool write_whole(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace

bool published_entry::publish(int dir_fd, const entry_fields& fields, std::string* failure) {
  const auto refuse = [failure](const std::string& why) {
    if (failure != nullptr) *failure = why;
    else kavo::core::log()->error("texture_share::published_entry::publish: {}", why);
    return false;
  };
  const std::string text = format_entry(fields);
  const char* refusal = "";
  entry_fields checked;
  // Reading the text back applies the reader's own rules: a name "a\npid=1" puts a pid line where
  // application belongs and is refused before any file is made.
  if (!parse_entry(text, checked, refusal))
    return refuse(fmt::format("'{}' makes no valid entry: {}", fields.name, refusal));
  static std::atomic<uint32_t> counter{0};
  // Begins with '.', so no listing takes it for an entry before its rename.
  const std::string temp_name = fmt::format(".{}.{}.{}.tmp", fields.uuid, getpid(), counter.fetch_add(1));
  unique_fd fd(openat(dir_fd, temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return refuse(fmt::format("cannot make '{}': {}", temp_name, entry_os_error()));
  struct stat info {};
  // The lock is taken before the rename gives the file its entry name. A rename keeps device and
  // inode, so the identity read here still holds afterwards.
  const bool written = flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && write_whole(fd.get(), text) &&
                       fstat(fd.get(), &info) == 0;
  const std::string file_name = entry_file_name(fields.uuid);
  if (!written || renameat(dir_fd, temp_name.c_str(), dir_fd, file_name.c_str()) != 0) {
    // The message is built before unlinkat, which could overwrite errno.
    const std::string why = fmt::format("cannot write '{}': {}", file_name, entry_os_error());
    unlinkat(dir_fd, temp_name.c_str(), 0);
    return refuse(why);
  }
  // The old file's lock goes only now, after the new file holds the name.
  dir_fd_ = dir_fd;
  file_name_ = file_name;
  lock_ = std::move(fd);
  device_ = info.st_dev;
  inode_ = info.st_ino;
  return true;
}

// The unlink comes before the lock is released; in the other order a listing could find the entry
// unlocked and treat it as stale. A second call does nothing.
void published_entry::remove() {
  if (!lock_.valid()) return;
  struct stat now {};
  if (fstatat(dir_fd_, file_name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == device_ &&
      now.st_ino == inode_) {
    unlinkat(dir_fd_, file_name_.c_str(), 0);
  }
  lock_.reset();
}

}  // namespace kavo::platform::texture_share
