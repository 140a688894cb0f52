#pragma once
// The servers of this user's server directory, as a texture-sharing client picks one. A listing also
// clears what servers that are gone left behind: their entries (whose locks nobody holds) and the
// surfaces those name, and temporary files that no server finished within a minute.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kavo::platform::texture_share {

// One server as a listing found it; handed to a client, which reads the entry again for itself.
struct server_description {
  std::string name;      // checked texts (entry_text.h)
  std::string app_name;
  std::string uuid;
  std::string surface;   // at listing time; empty before the server's first frame
  int64_t pid = 0;
  uint64_t created_ns = 0;
  std::string directory;   // the folder it was found in
  std::string entry_file;  // its entry's file name there
};

// In creation order (ties by id). Entries of other users, other files and entries that break the
// format are skipped; a missing or refused folder lists nothing.
//
// A folder read while a server renames its rewritten entry into place may not show that name (the
// system's folder listing promises nothing for names that change during it), so the entry files of
// `known` (a previous listing's, as a poller keeps it) are looked at by name as well: a server that
// stays never drops out of a poll because it changed its surface.
std::vector<std::shared_ptr<const server_description>> list_servers(
    const std::vector<std::shared_ptr<const server_description>>& known = {});

}  // namespace kavo::platform::texture_share
