#include "tests/support/frame_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "network/zmq/zmq_endpoints.h"

namespace kavo::test {

std::string frame_socket_busy() {
  const std::string path = network::zmq_utils::id_to_ipc("kavo_display").c_str();
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return {};
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof(address.sun_path) - 1);
  const bool listening = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(probe);
  return listening ? "the frame socket " + path + " to itself: another program publishes on it" : "";
}

}  // namespace kavo::test
