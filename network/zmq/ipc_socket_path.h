#pragma once
// Taking and giving back the ipc socket path of a stream among publishers of the same user. A publisher
// that listens there keeps it: a later one is told why it cannot bind and publishes on its fallback.
//
// Everything that looks at, removes or binds the path runs under the path's name lock (ipc_lock_path),
// because libzmq removes whatever is at the path before it binds.
#include "core/fbstring.h"
#include "network/zmq/zmq_endpoints.h"

namespace kavo::network {

// "{path}.lock", beside the socket file.
fbstring ipc_lock_path(const fbstring& path);

// With the name lock held: leaves the path free for a bind (nothing there, or a socket of this user that
// nobody listens on any more, which it removes) and returns "". Otherwise returns why the path is taken
// and leaves it as it is: a publisher listens on it, it is not a socket of this user, or nothing can be
// told.
fbstring clear_ipc_path(const fbstring& path);

// Takes the name lock and removes the socket file `bound` (the one a publisher bound and has closed)
// while the path still names it and nobody listens on it. False, with `why`, when the file stays.
bool remove_own_socket_file(const local_socket_id& bound, fbstring& why);

}  // namespace kavo::network
