#include "KavoDisplayCommon/config/settings_file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "core/fs/fd_write.h"
#include "core/fs/file_ops.h"
#include "core/fs/path_parts.h"
#include "core/log/logger.h"
#include "core/strings/string_utils.h"

namespace kd::config {
namespace {

constexpr size_t temporary_name_length = 8;

kavo::fbstring errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

class fd_closer {
 public:
  explicit fd_closer(int fd) : fd_(fd) {}
  ~fd_closer() {
    if (fd_ >= 0) ::close(fd_);
  }
  fd_closer(const fd_closer&) = delete;
  fd_closer& operator=(const fd_closer&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result: a delayed write error may only show here.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

settings_bytes failed(const kavo::fbstring& path, const kavo::fbstring& why) {
  return {settings_read_status::failed, {}, path + ": " + why};
}

// Makes a rename into the folder survive a power loss; a folder that refuses is no reason to fail.
void sync_folder(const kavo::fbstring& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool is_temporary_name(std::string_view name, std::string_view file) {
  // <file>.<random letters and digits>.tmp
  constexpr std::string_view suffix = ".tmp";
  if (name.size() != file.size() + 1 + temporary_name_length + suffix.size()) return false;
  if (!name.starts_with(file) || name[file.size()] != '.' || !name.ends_with(suffix)) return false;
  const std::string_view random = name.substr(file.size() + 1, temporary_name_length);
  return std::all_of(random.begin(), random.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

// Every save holds a shared lock on its folder from before it creates its temporary until the rename.
// The exclusive lock is free only while no save is between the two, so every temporary of ours there
// then is one a saver left (killed before its rename): it is removed. With a save under way the
// clean-up waits for the next save.
void remove_stale_temporaries(int folder_fd, const kavo::fbstring& path, const char* caller) {
  if (::flock(folder_fd, LOCK_EX | LOCK_NB) != 0) return;
  const int listing_fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = listing_fd < 0 ? nullptr : ::fdopendir(listing_fd);
  if (listing == nullptr && listing_fd >= 0) ::close(listing_fd);
  const kavo::fbstring file = kavo::fs::filename(path);
  while (listing != nullptr) {
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    struct stat info {};
    if (!is_temporary_name(name, std::string_view(file)) ||
        ::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid())
      continue;
    if (::unlinkat(folder_fd, entry->d_name, 0) == 0)
      kavo::core::log()->info("{} removed {}, left by a save that did not end", caller,
                              kavo::fs::combine(kavo::fs::parent_path(path), kavo::fbstring(name)));
  }
  if (listing != nullptr) ::closedir(listing);
}

}  // namespace

settings_bytes read_settings_bytes(const kavo::fbstring& path) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer and hang the start.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return {};
    return failed(path, errno_text(error));
  }
  fd_closer closer(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return failed(path, errno_text(errno));
  if (!S_ISREG(info.st_mode)) return failed(path, "not a regular file");
  if (static_cast<uint64_t>(info.st_size) > max_settings_file_bytes)
    return failed(path, "larger than " + std::to_string(max_settings_file_bytes) + " bytes");

  settings_bytes result{settings_read_status::read, {}, {}};
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed(path, errno_text(errno));
    if (got == 0) break;
    result.text.append(buffer, static_cast<size_t>(got));
    // The size checked above can grow while the file is read.
    if (result.text.size() > max_settings_file_bytes)
      return failed(path, "larger than " + std::to_string(max_settings_file_bytes) + " bytes");
  }
  return result;
}

void remove_left_temporaries(const kavo::fbstring& path) {
  const kavo::fbstring folder = kavo::fs::parent_path(path);
  fd_closer folder_lock(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder_lock.get() >= 0) remove_stale_temporaries(folder_lock.get(), path, "Utils::remove_unfinished_saves");
}

bool find_save_target(const kavo::fbstring& path, save_target& target, kavo::fbstring& error) {
  target = {path, std::nullopt};
  // 40 links, as the kernel follows at most.
  for (int links = 0;; ++links) {
    struct stat info {};
    if (::lstat(target.path.c_str(), &info) != 0) return true;  // nothing there yet: a new file
    if (!S_ISLNK(info.st_mode)) {
      if (S_ISREG(info.st_mode)) target.mode = info.st_mode & 07777;
      return true;
    }
    if (links == 40) {
      error = path + ": " + errno_text(ELOOP);
      return false;
    }
    char named[PATH_MAX];
    const ssize_t length = ::readlink(target.path.c_str(), named, sizeof(named));
    if (length < 0 || static_cast<size_t>(length) == sizeof(named)) {
      error = "cannot follow the link " + target.path + ": " + errno_text(length < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    const kavo::fbstring next(named, static_cast<size_t>(length));
    const kavo::fbstring folder = kavo::fs::parent_path(target.path);
    target.path = next.starts_with('/') || folder.empty() ? next : folder + "/" + next;
  }
}

bool replace_file(const save_target& target, const kavo::fbstring& contents, kavo::fbstring& error) {
  const kavo::fbstring& path = target.path;
  const kavo::fbstring folder = kavo::fs::parent_path(path);
  if (!kavo::fs::create_parent_directories(path)) {
    error = "cannot create the folder " + folder;
    return false;
  }
  // The folder's lock (see remove_stale_temporaries), held until the rename. A folder that cannot be
  // opened or locked (a file system without locks) only goes without the clean-up.
  fd_closer folder_lock(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder_lock.get() >= 0) {
    remove_stale_temporaries(folder_lock.get(), path, "Utils::save_ofx_config_in");
    ::flock(folder_lock.get(), LOCK_SH);
  }
  // An exclusive create under a fresh name: two savers (threads or processes) never share a new file.
  kavo::fbstring temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temporary = path + "." + kavo::core::string_utils::random_string(temporary_name_length) + ".tmp";
    // An existing file's mode is set once the file is ours alone; until then nobody else may read it.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, target.mode ? 0600 : 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = "cannot create " + temporary + ": " + errno_text(errno);
    return false;
  }
  fd_closer closer(fd);
  const auto give_up = [&](const kavo::fbstring& what) {
    error = what + ": " + errno_text(errno);
    ::unlink(temporary.c_str());
    return false;
  };
  if (target.mode && ::fchmod(fd, *target.mode) != 0) return give_up("cannot set the mode of " + temporary);
  if (!kavo::fs::write_all(fd, contents.data(), contents.size())) return give_up("cannot write " + temporary);
  if (::fsync(fd) != 0) return give_up("cannot flush " + temporary);
  if (!closer.close()) return give_up("cannot close " + temporary);
  if (!kavo::fs::rename(temporary, path)) return give_up("cannot rename " + temporary + " to " + path);
  sync_folder(folder);
  return true;
}

}  // namespace kd::config
