#include "network/zmq/ipc_socket_path.h"

#include <unistd.h>

#include "core/fs/local_socket_probe.h"
#include "core/fs/name_lock.h"

namespace kavo::network {
using fs::local_socket_probe;

fbstring ipc_lock_path(const fbstring& path) { return path + ".lock"; }

fbstring clear_ipc_path(const fbstring& path) {
  switch (inspect_local_socket(path)) {
    case local_socket_state::absent: return {};
    case local_socket_state::own_socket: break;
    case local_socket_state::own_other:
    case local_socket_state::foreign: return "the path is taken by something that is not a socket of this user";
  }
  switch (fs::probe_local_socket(path)) {
    case local_socket_probe::gone: return {};
    case local_socket_probe::dead:
      unlink(path.c_str());  // left behind by an earlier process of ours
      return {};
    case local_socket_probe::live:
    case local_socket_probe::busy: return "another publisher listens on " + path + " and keeps the stream";
    case local_socket_probe::failed: break;
  }
  return "cannot tell whether a publisher listens on " + path;
}

bool remove_own_socket_file(const local_socket_id& bound, fbstring& why) {
  const fs::name_lock lock(ipc_lock_path(bound.path));
  if (!lock.held()) {
    // A publisher may be binding the path this moment; a dead file left here is replaced by the next one.
    why = lock.error();
    return false;
  }
  if (!(local_socket_identity(bound.path) == bound)) return true;  // another publisher replaced it since
  // With ours closed, a socket there that still answers is a newer publisher's, even when the file
  // system gave it the inode ours had.
  if (fs::probe_local_socket(bound.path) == local_socket_probe::live) return true;
  unlink(bound.path.c_str());
  return true;
}

}  // namespace kavo::network
