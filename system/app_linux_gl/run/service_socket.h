#pragma once
// The per-user service socket: a Unix socket named after the service in $XDG_RUNTIME_DIR/kavodisplay/
// (a folder of ours, mode 0700). Holding it marks the running instance; a second instance finds it
// taken. The socket of an instance that died is replaced.
#include "core/fbstring.h"

namespace kavo::shell {

struct service_socket {
  int fd = -1;
  fbstring path;
};

// False with `error` set when there is no runtime folder, the folder is not ours, or a live instance
// holds the name.
bool check_in_service_socket(const fbstring& service_name, service_socket& socket, fbstring& error);
// Closes the socket and removes its name.
void check_out_service_socket(service_socket& socket);

}  // namespace kavo::shell
