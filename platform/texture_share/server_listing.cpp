/*
 * Lists the live servers of the folder and tidies it on the way. Names come from the folder itself
 * and from the previous listing, are merged, and are then handled one by one: temporary files may
 * be removed, stale entries are removed, and live ones become descriptions. The returned
 * descriptions are new objects on every call, sorted so that the same servers come out in the same
 * order.
 */
#include "platform/texture_share/server_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string_view>

#include "core/log/log_text.h"
#include "core/log/logger.h"
#include "platform/texture_share/entry_file.h"
#include "platform/texture_share/server_directory.h"

namespace kavo::platform::texture_share {
namespace {

// Age matters as well as the lock: a server creates its temporary file a moment before locking it,
// and in that gap a free lock proves nothing.
constexpr time_t abandoned_temp_seconds = 60;

// The leading '.' keeps these apart from entry names, which start with a hex digit. The length
// test asks for at least one character between the dot and ".tmp".
bool is_temp_file_name(std::string_view name) {
  return name.size() > 5 && name.front() == '.' && name.substr(name.size() - 4) == ".tmp";
}

// O_NONBLOCK keeps the open from hanging on a FIFO that bears such a name; the regular-file test
// then turns it away.
void remove_abandoned_temp(int dir_fd, const std::string& name) {
  unique_fd fd(openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!fd.valid() || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) return;
  if (time(nullptr) - info.st_mtime < abandoned_temp_seconds) return;
  // A shared lock is refused while a writer holds its exclusive one, and LOCK_NB makes that an
  // immediate answer instead of a wait.
  if (flock(fd.get(), LOCK_SH | LOCK_NB) != 0) return;  // a server is still writing it
  unlinkat(dir_fd, name.c_str(), 0);
}

std::vector<std::string> file_names(int dir_fd) {
  std::vector<std::string> names;
  // The stream gets a descriptor of its own: closedir closes it, the folder's stays open.
  const int listing_fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return names;
  DIR* listing = fdopendir(listing_fd);
  if (listing == nullptr) {
    close(listing_fd);
    return names;
  }
  while (const dirent* item = readdir(listing)) {
    const std::string_view name = item->d_name;
    // The string is copied because readdir may reuse the storage behind d_name at its next call.
    if (is_entry_file_name(name) || is_temp_file_name(name)) names.emplace_back(name);
  }
  closedir(listing);
  return names;
}

}  // namespace

std::vector<std::shared_ptr<const server_description>> list_servers(
    const std::vector<std::shared_ptr<const server_description>>& known) {
  std::vector<std::shared_ptr<const server_description>> servers;
  const server_directory directory = open_server_directory(false);
  if (!directory.fd.valid()) return servers;
  std::vector<std::string> names = file_names(directory.fd.get());
  // Only entries from this same folder count. The name is checked again because it will be opened
  // relative to the folder; one whose file has gone reads as missing and is skipped.
  for (const auto& previous : known) {
    if (previous != nullptr && previous->directory == directory.path && is_entry_file_name(previous->entry_file))
      names.push_back(previous->entry_file);
  }
  // A server found both in the folder and in `known` has its name here twice; unique drops only
  // neighbours, so the sort must come first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const std::string& name : names) {
    if (is_temp_file_name(name)) {
      remove_abandoned_temp(directory.fd.get(), name);
      continue;
    }
    const entry_reading reading = read_entry(directory.fd.get(), name);
    if (reading.status == entry_status::stale) {
      remove_stale_entry(directory.fd.get(), name, reading);
      continue;
    }
    if (reading.status != entry_status::live) {
      if (reading.status == entry_status::refused)
        kavo::core::log()->debug("texture_share::list_servers: '{}' skipped: {}",
                                 kavo::core::log_text(name), reading.refusal);
      continue;
    }
    // The file's name and the id it holds must agree, or one server could shadow another's entry.
    if (entry_file_name(reading.fields.uuid) != name) continue;
    auto description = std::make_shared<server_description>();
    description->name = reading.fields.name;
    description->app_name = reading.fields.app_name;
    description->uuid = reading.fields.uuid;
    description->surface = reading.fields.surface;
    description->pid = reading.fields.pid;
    description->created_ns = reading.fields.created_ns;
    description->directory = directory.path;
    description->entry_file = name;
    servers.push_back(std::move(description));
  }
  // The id settles equal creation times, so the order doesn't depend on how the folder was read.
  std::sort(servers.begin(), servers.end(), [](const auto& a, const auto& b) {
    return a->created_ns != b->created_ns ? a->created_ns < b->created_ns : a->uuid < b->uuid;
  });
  return servers;
}

}  // namespace kavo::platform::texture_share
