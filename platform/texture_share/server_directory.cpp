/*
 * Works out where the server folder lies, opens it and checks it, handing back a descriptor only
 * when every check passed. Both open functions end in open_checked, which tests the opened
 * descriptor rather than the path, so a swap of the path between open and check changes nothing.
 * On failure the descriptor stays invalid while the path is still filled in.
 */
#include "platform/texture_share/server_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <system_error>

#include "core/log/log_text.h"
#include "core/log/logger.h"

namespace kavo::platform::texture_share {
namespace {

constexpr const char* folder_name = "kavo-texshare";

bool absolute(const char* path) { return path != nullptr && path[0] == '/'; }

// A listing runs every second: a folder that stays refused is said once, not once a second.
void log_refusal_once(const std::string& path, const std::string& reason) {
  static std::mutex mutex;
  static std::set<std::string> said;
  {
    std::lock_guard lock(mutex);
    if (!said.insert(path + '\n' + reason).second) return;
  }
  kavo::core::log()->error("texture_share::server_directory: '{}' refused: {}", kavo::core::log_text(path), reason);
}

std::string errno_text() { return std::error_code(errno, std::generic_category()).message(); }

server_directory open_checked(const std::string& path, bool create) {
  server_directory out;
  out.path = path;
  // EEXIST counts as success here, because whatever already has the name goes through the checks
  // below.
  if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    log_refusal_once(path, "cannot be made: " + errno_text());
    return out;
  }
  unique_fd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    // Missing is the usual state of a machine with no server; a symbolic link or a file is not.
    if (errno != ENOENT) log_refusal_once(path, "cannot be opened as a folder: " + errno_text());
    return out;
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    log_refusal_once(path, "not a folder");
    return out;
  }
  if (info.st_uid != geteuid()) {
    log_refusal_once(path, "owned by another user");
    return out;
  }
  // Mode 0755 & 0022 is 0 and passes; 0775 & 0022 leaves 0020, the group's write bit, and is
  // refused.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    log_refusal_once(path, "others may write it");
    return out;
  }
  out.fd = std::move(fd);
  return out;
}

}  // namespace

// For user 1000 this gives "/run/user/1000/kavo-texshare" with XDG_RUNTIME_DIR=/run/user/1000, and
// "/tmp/kavo-texshare-1000" with neither variable set. Relative values are passed over, as they
// would mean a different folder in each working directory.
std::string server_directory_path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (absolute(runtime)) return std::string(runtime) + "/" + folder_name;
  const char* temp = std::getenv("TMPDIR");
  const std::string base = absolute(temp) ? std::string(temp) : std::string("/tmp");
  return base + "/" + folder_name + "-" + std::to_string(geteuid());
}

server_directory open_server_directory(bool create) { return open_checked(server_directory_path(), create); }

server_directory open_server_directory_at(const std::string& path) {
  if (!absolute(path.c_str())) return server_directory{{}, path};
  return open_checked(path, false);
}

}  // namespace kavo::platform::texture_share
