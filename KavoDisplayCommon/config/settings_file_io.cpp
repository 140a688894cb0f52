#include "KavoDisplayCommon/config/settings_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/fs/fd_write.h"
#include "core/fs/file_ops.h"
#include "core/fs/path_parts.h"
#include "core/strings/string_utils.h"

namespace kd::config {
namespace {

kavo::fbstring errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

class fd_closer {
 public:
  explicit fd_closer(int fd) : fd_(fd) {}
  ~fd_closer() {
    if (fd_ >= 0) ::close(fd_);
  }
  fd_closer(const fd_closer&) = delete;
  fd_closer& operator=(const fd_closer&) = delete;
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

bool replace_file(const kavo::fbstring& path, const kavo::fbstring& contents, kavo::fbstring& error) {
  const kavo::fbstring folder = kavo::fs::parent_path(path);
  if (!kavo::fs::create_parent_directories(path)) {
    error = "cannot create the folder " + folder;
    return false;
  }
  // An exclusive create under a fresh name: two savers (threads or processes) never share a new file.
  kavo::fbstring temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temporary = path + "." + kavo::core::string_utils::random_string(8) + ".tmp";
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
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
  if (!kavo::fs::write_all(fd, contents.data(), contents.size())) return give_up("cannot write " + temporary);
  if (::fsync(fd) != 0) return give_up("cannot flush " + temporary);
  if (!closer.close()) return give_up("cannot close " + temporary);
  if (!kavo::fs::rename(temporary, path)) return give_up("cannot rename " + temporary + " to " + path);
  sync_folder(folder);
  return true;
}

}  // namespace kd::config
