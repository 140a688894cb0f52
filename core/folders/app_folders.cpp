/*
 * Answers where the user's home, application data and executable are, and what the machine is
 * called, from environment variables, the password database and system calls. Nothing is cached,
 * so each call reads its source afresh.
 */
#include "core/folders/app_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/fs/path_parts.h"
#include "core/strings/string_utils.h"

namespace kavo::core::utils {
namespace {

constexpr size_t executable_path_bytes = 1024;
constexpr size_t host_name_bytes = 256;

fbstring environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? fbstring(value) : fbstring();
}

fbstring password_database_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit; 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  // The entry's strings lie inside `buffer`, so the folder is copied out before the buffer goes.
  return found->pw_dir ? fbstring(found->pw_dir) : fbstring();
}

// The home folder for application data: the environment first, as every desktop program does.
fbstring data_home_base() {
  fbstring home = environment("HOME");
  if (home.empty()) home = password_database_home();
  return home;
}

}  // namespace

fbstring get_app_data_dir(bool system) {
  if (system) {
    // The first absolute entry wins: "share:/opt/share:/usr/share" gives "/opt/share".
    for (const auto& entry : string_utils::split(environment("XDG_DATA_DIRS"), ":")) {
      if (!entry.empty() && entry.front() == '/') return entry;  // relative entries are invalid by XDG rules
    }
    return "/usr/local/share";
  }
  const fbstring data_home = environment("XDG_DATA_HOME");
  // A relative value is passed over like an unset one, and the home folder's .local/share is used.
  if (!data_home.empty() && data_home.front() == '/') return data_home;
  return fs::combine(data_home_base(), ".local", "share");
}

fbstring get_app_data_sandbox_full(const fbstring& /*name*/) { return {}; }

fbstring get_app_data_sandbox_free(const fbstring& /*name*/) { return {}; }

bool are_we_sandboxed() { return access("/.flatpak-info", F_OK) == 0; }

fbstring get_home_dir() { return environment("HOME"); }

fbstring get_desktop_dir() { return get_home_dir() + "/Desktop"; }

fbstring get_executable_dir() {
  char buffer[executable_path_bytes];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer));
  // readlink adds no terminating zero and cuts long paths silently, so a full buffer of 1024 bytes
  // counts as failure.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(buffer)) return {};
  return fs::parent_path(fbstring(buffer, static_cast<size_t>(length)));
}

fbstring get_machine_name() {
  char buffer[host_name_bytes] = {};
  // One byte less than the buffer is offered, so the zeroed last byte ends even a cut name.
  if (gethostname(buffer, host_name_bytes - 1) != 0) return {};
  return fbstring(buffer);
}

}  // namespace kavo::core::utils
