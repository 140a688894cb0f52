#pragma once
// One entry file as a reader finds it. A live server holds an exclusive flock on its entry for as long
// as it runs, so an entry whose lock a reader can take belongs to a server that is gone (killed
// included: the kernel drops the lock with the process).
#include <sys/types.h>

#include <string>

#include "platform/texture_share/entry_text.h"

namespace kavo::platform::texture_share {

enum class entry_status {
  live,     // a server holds it; `fields` are its checked contents
  stale,    // nobody holds it; `fields` are valid only when `parsed`
  missing,  // no such file
  refused,  // not a regular file of this user, unreadable, or text that breaks the format
};

struct entry_reading {
  entry_status status = entry_status::missing;
  entry_fields fields;
  bool parsed = false;
  dev_t device = 0;  // of the file that was read, to tell it from a later file of the same name
  ino_t inode = 0;
  const char* refusal = "";
};

entry_reading read_entry(int dir_fd, const std::string& file_name);

// Removes a stale entry and the surface it names, but only while the name still leads to the file that
// was read: a server that replaced its entry meanwhile keeps the new one.
void remove_stale_entry(int dir_fd, const std::string& file_name, const entry_reading& reading);

// Removes a shared-memory object of this user by name (another user's stays, also for root).
void remove_surface_of_user(const std::string& surface_name);

}  // namespace kavo::platform::texture_share
