#pragma once
// Whether something listens on a Unix socket path, found by a connect that never waits: a listener's
// queue takes the connection at once, a socket file nobody holds refuses it, and a full queue answers
// at once instead of holding up the caller.
#include <sys/un.h>

#include "core/fbstring.h"

namespace kavo::fs {

enum class local_socket_probe {
  live,    // a listener took the connection
  dead,    // nobody listens: a socket file whose process ended, or (connect says the same) a file that
           // is no socket at all, which the caller tells apart before removing anything
  gone,    // nothing at the path
  busy,    // a listener whose queue is full: alive, only busy with other peers
  failed,  // anything else (not a stream socket, no permission, no descriptor): nothing can be told
};

// False when the path is too long for a socket name.
bool local_socket_address(const fbstring& path, sockaddr_un& address);

// `connected` receives the connection's descriptor when the result is live (the caller closes it).
local_socket_probe probe_local_socket(const sockaddr_un& address, int& connected);
// The same without the connection, which is closed at once.
local_socket_probe probe_local_socket(const fbstring& path);

}  // namespace kavo::fs
