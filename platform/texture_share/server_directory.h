#pragma once
// The folder in which servers announce themselves, one entry file each: $XDG_RUNTIME_DIR/kavo-texshare/,
// or, without an absolute XDG_RUNTIME_DIR, kavo-texshare-<uid> in the temporary folder ($TMPDIR or
// /tmp). Either is made with mode 0700. An existing one is used only when it is a real folder (a
// symbolic link is refused), this user owns it and nobody else may write it: a folder that another
// user could write would let them plant or remove announcements, and one that another user owns in the
// shared temporary folder is theirs to fill.
//
// Everything inside is reached relative to the opened folder (openat and friends), so the folder that
// was checked is the one that is used, whatever happens to its path afterwards.
#include <string>

#include "platform/texture_share/unique_fd.h"

namespace kavo::platform::texture_share {

struct server_directory {
  unique_fd fd;  // invalid when the folder is missing or refused
  std::string path;
};

// The folder's path as the environment gives it now.
std::string server_directory_path();
// With `create` the folder is made when missing (a server's need); without it a missing folder is
// simply no servers (a listing's). A refused folder is logged once per process and reason.
server_directory open_server_directory(bool create);
// A folder named by a server description: the same checks, never made.
server_directory open_server_directory_at(const std::string& path);

}  // namespace kavo::platform::texture_share
