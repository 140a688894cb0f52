#include "network/zmq/loopback_listeners.h"

#include <charconv>
#include <fstream>
#include <vector>

namespace kavo::network {
namespace {

constexpr std::string_view tcp_listen_state = "0A";

// The addresses of the kernel's tables: 8 hex digits for IPv4, 32 for IPv6, each group of 8 the bytes
// of one 32-bit word in host order, as the kernel prints them.
constexpr std::string_view ipv4_loopback = "0100007F";
constexpr std::string_view ipv4_any = "00000000";
constexpr std::string_view ipv6_any = "00000000000000000000000000000000";
constexpr std::string_view ipv6_mapped_loopback = "0000000000000000FFFF00000100007F";
constexpr std::string_view ipv6_mapped_any = "0000000000000000FFFF000000000000";

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\n') ++at;
    if (at > start) fields.push_back(line.substr(start, at - start));
    if (at < line.size() && line[at] == '\n') break;
  }
  return fields;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

template <class T>
bool parse_number(std::string_view text, T& value, int base) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool reached_from_ipv4_loopback(std::string_view address) {
  for (std::string_view covering : {ipv4_loopback, ipv4_any, ipv6_any, ipv6_mapped_loopback, ipv6_mapped_any})
    if (equal_ignoring_case(address, covering)) return true;
  return false;
}

}  // namespace

std::optional<tcp_listener> parse_proc_net_tcp_line(std::string_view line) {
  // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...
  const std::vector<std::string_view> fields = fields_of(line);
  if (fields.size() < 8 || fields[0].empty() || fields[0].back() != ':') return std::nullopt;
  if (!equal_ignoring_case(fields[3], tcp_listen_state)) return std::nullopt;
  const std::string_view local = fields[1];
  const size_t colon = local.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view address = local.substr(0, colon);
  if (address.size() != 8 && address.size() != 32) return std::nullopt;
  tcp_listener listener;
  unsigned long uid = 0;
  if (!parse_number(local.substr(colon + 1), listener.port, 16) || !parse_number(fields[7], uid, 10))
    return std::nullopt;
  listener.uid = static_cast<uid_t>(uid);
  listener.reached_from_ipv4_loopback = reached_from_ipv4_loopback(address);
  return listener;
}

loopback_port_owner loopback_port_owner_of(uint16_t port, uid_t uid, const std::string& proc_net_dir) {
  bool read_any = false;
  bool own = false;
  for (const char* table : {"/tcp", "/tcp6"}) {
    std::ifstream lines(proc_net_dir + table);
    if (!lines) continue;
    read_any = true;
    std::string line;
    while (std::getline(lines, line)) {
      const auto listener = parse_proc_net_tcp_line(line);
      if (!listener || listener->port != port || !listener->reached_from_ipv4_loopback) continue;
      // The kernel picks among such sockets (the most specific address first, and spreads connections
      // over sockets that share one): a single one of another user is enough to refuse.
      if (listener->uid != uid) return loopback_port_owner::foreign;
      own = true;
    }
  }
  if (!read_any) return loopback_port_owner::unknown;
  return own ? loopback_port_owner::own : loopback_port_owner::nobody;
}

}  // namespace kavo::network
