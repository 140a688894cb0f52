#include "network/zmq/zmq_endpoints.h"

#include <sys/stat.h>
#include <unistd.h>

#include "core/strings/string_ring.h"

namespace kavo::network {

namespace zmq_utils {
fbstring id_to_ipc(const char* id) {
  return core::string_utils::string_format_to("/tmp/scopium_ipc_{}", id ? id : "");
}
}  // namespace zmq_utils

fbstring ipc_endpoint(const fbstring& path) { return core::string_utils::string_format_to("ipc://{}", path); }

fbstring loopback_endpoint(const char* port_text) {
  return core::string_utils::string_format_to("tcp://127.0.0.1:{}", port_text ? port_text : "");
}

local_socket_state inspect_local_socket(const fbstring& path) {
  struct stat info {};
  // lstat does not follow links: this user's symlink to a socket is own_other, not own_socket.
  if (lstat(path.c_str(), &info) != 0) return local_socket_state::absent;
  // Ownership is tested before type, so another user's socket is foreign.
  if (info.st_uid != geteuid()) return local_socket_state::foreign;
  return S_ISSOCK(info.st_mode) ? local_socket_state::own_socket : local_socket_state::own_other;
}

local_socket_id local_socket_identity(const fbstring& path) {
  struct stat info {};
  // Only the path is filled in; `present` stays false, which marks the zero device and inode as
  // meaningless.
  if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {path};
  return {path, info.st_dev, info.st_ino, true};
}

bool restrict_to_owner(const fbstring& path) { return chmod(path.c_str(), S_IRUSR | S_IWUSR) == 0; }

}  // namespace kavo::network
