#include "tests/support/frame_socket.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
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

// "pid 1234 (its command line)" of the process that listens at the socket `connected` reached: the
// peer's credentials, which the kernel took when that process began to listen.
std::string holder_of(int connected) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (getsockopt(connected, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0)
    return "a process this test cannot name";
  const std::string pid = std::to_string(peer.pid);
  std::ifstream cmdline("/proc/" + pid + "/cmdline", std::ios::binary);
  std::string command((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  while (!command.empty() && command.back() == '\0') command.pop_back();
  for (char& c : command)
    if (c == '\0') c = ' ';
  return "pid " + pid + (command.empty() ? std::string() : " (" + command + ")");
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
  const std::string holder = listening ? holder_of(probe) : "";
  close(probe);
  if (!listening) return "";
  return "the frame socket " + path + " to itself: another program publishes on it (" + holder + ")";
}

}  // namespace kavo::test
