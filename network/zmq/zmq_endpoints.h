#pragma once
// Endpoint texts of the frame socket and the checks that keep the local (ipc) socket between peers of
// the same user. The path and the port are what every peer of the link expects: keep them as they are.
#include <sys/types.h>

#include "core/fbstring.h"

namespace kavo::network {

namespace zmq_utils {
// "/tmp/scopium_ipc_{id}"
fbstring id_to_ipc(const char* id);
}  // namespace zmq_utils

fbstring ipc_endpoint(const fbstring& path);       // "ipc://{path}"
fbstring loopback_endpoint(const char* port_text);  // "tcp://127.0.0.1:{port}"

enum class local_socket_state {
  absent,       // nothing at the path
  own_socket,   // a socket owned by this process's user
  own_other,    // something else owned by this user (a file, a folder, a link)
  foreign,      // owned by another user
};
local_socket_state inspect_local_socket(const fbstring& path);

// Which file a path names (device and inode), so a publisher removes only the socket file it made.
struct local_socket_id {
  fbstring path;
  dev_t device = 0;
  ino_t inode = 0;
  bool present = false;
  bool operator==(const local_socket_id& other) const {
    return present == other.present && device == other.device && inode == other.inode;
  }
};
// The socket at `path`; not present when nothing, or something other than a socket, is there.
local_socket_id local_socket_identity(const fbstring& path);

// Leaves the socket file readable and writable by its owner only.
bool restrict_to_owner(const fbstring& path);

}  // namespace kavo::network
