#pragma once
// Who listens on a loopback TCP port. Any local process of any user may bind 127.0.0.1:<port> first;
// frames from its socket would pass every check a subscriber makes. The kernel's socket tables
// (/proc/net/tcp and /proc/net/tcp6) name the user of each listening socket, so the subscriber connects
// its tcp fallback only to a port that sockets of its own user hold.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavo::network {

struct tcp_listener {
  uint16_t port = 0;
  uid_t uid = 0;
  // Bound to 127.0.0.1 or to a wildcard address (0.0.0.0, ::, ::ffff:0.0.0.0, ::ffff:127.0.0.1): a
  // connection to 127.0.0.1 may reach it.
  bool reached_from_ipv4_loopback = false;
};

// One line of /proc/net/tcp or /proc/net/tcp6 that describes a listening socket; nothing for the heading
// line, sockets in other states and lines that do not parse.
std::optional<tcp_listener> parse_proc_net_tcp_line(std::string_view line);

enum class loopback_port_owner {
  nobody,   // no socket listens where a connection to 127.0.0.1:<port> goes
  own,      // every such socket belongs to `uid`
  foreign,  // at least one belongs to another user
  unknown,  // the tables could not be read
};

// Reads <proc_net_dir>/tcp and <proc_net_dir>/tcp6 (either may be missing, not both).
loopback_port_owner loopback_port_owner_of(uint16_t port, uid_t uid, const std::string& proc_net_dir = "/proc/net");

}  // namespace kavo::network
