#pragma once
// What every socket of this layer shares: the no-SIGPIPE treatment, poll-based waiting and the
// service text of a port.
#include <string>

namespace kavo::network::socket_detail {

// Linux has no per-socket no-SIGPIPE option; sends pass MSG_NOSIGNAL instead, so this does nothing
// there and sets SO_NOSIGPIPE where it exists.
void suppress_sigpipe(int fd);

enum class wait_result { ready, timed_out, failed };
// Waits up to timeout_ms (negative: without limit) for input on `fd`. A hang-up or error on the socket
// counts as ready: the receive that follows reports it.
wait_result wait_for_input(int fd, int timeout_ms);

std::string port_text(unsigned short port);  // "%hu"

}  // namespace kavo::network::socket_detail
