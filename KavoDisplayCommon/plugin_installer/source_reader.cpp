#include "KavoDisplayCommon/plugin_installer/source_reader.h"

#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <string_view>

namespace kd {

bool reader_for_pkexec_uid(const char* text, source_reader& reader, kavo::fbstring& why) {
  const std::string_view digits = text != nullptr ? text : "";
  // Parsed as a uid_t itself, so a value beyond it is refused rather than cut (4294967296 is not root);
  // (uid_t)-1 means "no user" to the system calls.
  uid_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value == static_cast<uid_t>(-1)) {
    why = "PKEXEC_UID is not a user id";
    return false;
  }
  const passwd* user = getpwuid(value);
  if (user == nullptr || user->pw_uid != value) {
    why = "PKEXEC_UID names no known user";
    return false;
  }
  if (geteuid() == 0 && initgroups(user->pw_name, user->pw_gid) != 0) {
    why = std::string("cannot take the groups of ") + user->pw_name + ": " + std::strerror(errno);
    return false;
  }
  reader.as_user = true;
  reader.uid = user->pw_uid;
  reader.gid = user->pw_gid;
  return true;
}

reading_as::reading_as(const source_reader& reader) {
  if (!reader.as_user) return;
  // setfsuid answers with the previous identity whether or not it changed; the gid goes first, as
  // changing it needs the root file-system identity still in force.
  saved_gid_ = static_cast<gid_t>(setfsgid(reader.gid));
  saved_uid_ = static_cast<uid_t>(setfsuid(reader.uid));
  switched_ = true;
}

reading_as::~reading_as() {
  if (!switched_) return;
  setfsuid(saved_uid_);
  setfsgid(saved_gid_);
}

}  // namespace kd
