#include "tests/support/frame_socket.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "network/zmq/zmq_endpoints.h"

namespace kavo::test {

namespace {

// The machine-wide turn on the fixed socket, held until this test process ends: a second test run on
// the machine (whose ctest knows nothing of this one's RESOURCE_LOCK) waits for it instead of mixing its
// frames in. False when another run held it for longer than any one test takes (a hang).
bool took_machine_turn() {
  static const bool taken = [] {
    const int fd = open("/tmp/kavo_test_frame_socket.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return true;  // no lock to take: the socket check alone
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(280);
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;  // the descriptor stays open, and the lock with it, until the process ends
  }();
  return taken;
}

}  // namespace

std::string frame_socket_busy() {
  if (!took_machine_turn())
    return "the frame socket's turn (/tmp/kavo_test_frame_socket.lock): another test run held it for minutes";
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
