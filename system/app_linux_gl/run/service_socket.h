#pragma once
// The per-user service socket: a Unix socket named after the service in $XDG_RUNTIME_DIR/kavodisplay/
// (a folder of ours, mode 0700). Holding it marks the running instance. A later launch that finds it
// held by a live instance hands that instance its open request (open_request_message.h) and ends
// instead of becoming a second display; the socket of an instance that died is replaced.
//
// Probe, removal and bind run under an flock on "<name>.lock" in the same folder, and so does the
// check-out: two launches at once (a double click on a link) give one instance and one forwarder, and an
// instance on its way out never removes the name a newer one has just bound.
#include <chrono>

#include "core/fbstring.h"

namespace kavo::shell {

struct service_socket {
  int fd = -1;  // listening
  fbstring path;
  fbstring lock_path;
};

enum class check_in_result {
  checked_in,         // this process holds the name: it is the instance
  forwarded,          // a live instance answered the request: this launch ends here
  no_runtime_folder,  // XDG_RUNTIME_DIR is not set
  folder_not_ours,    // the folder is not a folder, belongs to another user or cannot be made private
  not_answering,      // the name is held, but no answer came in time
  failed,             // anything else: no socket, a file with the name that is not a socket of ours
};

// The longest a launch waits for the running instance's answer.
inline constexpr std::chrono::milliseconds forward_answer_timeout{3000};

// Checks in, or hands `request` to the live instance that holds the name. An instance that closes the
// connection without an answer (all its places taken by other peers) is tried again until the answer
// timeout is up. Every result but checked_in and forwarded sets `error`; with those the launch runs on
// without the socket.
check_in_result check_in_service_socket(const fbstring& service_name, const fbstring& request, service_socket& socket,
                                        fbstring& error);
// Closes the socket and removes its name, unless a newer instance listens there by then.
void check_out_service_socket(service_socket& socket);

const char* check_in_result_text(check_in_result result);

}  // namespace kavo::shell
