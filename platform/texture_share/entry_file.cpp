#include "platform/texture_share/entry_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/texture_share/unique_fd.h"

namespace kavo::platform::texture_share {

namespace {

// True when `file_name` in the folder still leads to the file `info` describes.
bool still_named(int dir_fd, const std::string& file_name, const struct stat& info) {
  struct stat now {};
  return fstatat(dir_fd, file_name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == info.st_dev &&
         now.st_ino == info.st_ino;
}

entry_reading read_entry_once(int dir_fd, const std::string& file_name, bool& replaced) {
  entry_reading out;
  replaced = false;
  // O_NONBLOCK: a FIFO planted under an entry's name must not stall the reader.
  unique_fd fd(openat(dir_fd, file_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    out.status = errno == ENOENT ? entry_status::missing : entry_status::refused;
    out.refusal = "cannot be opened";
    return out;
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    out.status = entry_status::refused;
    out.refusal = "not a regular file of this user";
    return out;
  }
  out.device = info.st_dev;
  out.inode = info.st_ino;
  const bool stale = flock(fd.get(), LOCK_SH | LOCK_NB) == 0;
  // A server that rewrote its entry since it was opened let go of the old file's lock after the new one
  // took the name: the old file's free lock says nothing about the server, the new file does.
  if (stale && !still_named(dir_fd, file_name, info)) {
    replaced = true;
    return out;
  }
  // One byte more than an entry may hold tells an overlong file from a full one.
  char text[max_entry_bytes + 1];
  ssize_t got = -1;
  do {
    got = pread(fd.get(), text, sizeof text, 0);
  } while (got < 0 && errno == EINTR);
  out.parsed = got >= 0 && parse_entry(std::string_view(text, static_cast<size_t>(got)), out.fields, out.refusal);
  if (got < 0) out.refusal = "cannot be read";
  if (stale) {
    out.status = entry_status::stale;
  } else {
    out.status = out.parsed ? entry_status::live : entry_status::refused;
  }
  return out;
}

}  // namespace

entry_reading read_entry(int dir_fd, const std::string& file_name) {
  // A server rewrites its entry only when its frames change size or format, so a few tries always
  // find a file that stays named long enough to be read.
  constexpr int attempts = 8;
  entry_reading out;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    bool replaced = false;
    out = read_entry_once(dir_fd, file_name, replaced);
    if (!replaced) return out;
  }
  out = entry_reading{};
  out.status = entry_status::refused;
  out.refusal = "replaced faster than it could be read";
  return out;
}

void remove_surface_of_user(const std::string& surface_name) {
  if (!is_valid_server_surface_name(surface_name)) return;
  unique_fd fd(shm_open(surface_name.c_str(), O_RDONLY | O_CLOEXEC, 0));
  if (!fd.valid()) return;
  struct stat info {};
  if (fstat(fd.get(), &info) != 0 || info.st_uid != geteuid()) return;
  shm_unlink(surface_name.c_str());
}

void remove_stale_entry(int dir_fd, const std::string& file_name, const entry_reading& reading) {
  if (reading.status != entry_status::stale) return;
  struct stat now {};
  if (fstatat(dir_fd, file_name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (now.st_dev != reading.device || now.st_ino != reading.inode) return;
  // A server renames its new entry in before it lets go of the old one's lock, so a lock found free
  // on this file means its server is gone and nothing replaces this file any more.
  if (unlinkat(dir_fd, file_name.c_str(), 0) != 0) return;
  if (reading.parsed && !reading.fields.surface.empty()) remove_surface_of_user(reading.fields.surface);
}

}  // namespace kavo::platform::texture_share
