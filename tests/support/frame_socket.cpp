#include "tests/support/frame_socket.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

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

// The inodes of the listening sockets bound at `path` (/proc/net/unix: the inode is the seventh field,
// the path the eighth).
std::vector<std::string> socket_inodes_at(const std::string& path) {
  std::vector<std::string> inodes;
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string num, ref, protocol, flags, type, state, inode, bound;
    if (fields >> num >> ref >> protocol >> flags >> type >> state >> inode >> bound && bound == path)
      inodes.push_back(inode);
  }
  return inodes;
}

// "pid 1234 (the command line)" for each process with one of `inodes` open; the socket's holder.
std::string holders_of(const std::vector<std::string>& inodes) {
  std::string holders;
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    bool holds = false;
    std::error_code fd_error;
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fd_error)) {
      std::error_code link_error;
      const std::string target = std::filesystem::read_symlink(fd.path(), link_error);
      for (const std::string& inode : inodes) holds = holds || target == "socket:[" + inode + "]";
      if (holds) break;
    }
    if (!holds) continue;
    std::ifstream cmdline(process.path() / "cmdline", std::ios::binary);
    std::string command((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    while (!command.empty() && command.back() == '\0') command.pop_back();
    for (char& c : command)
      if (c == '\0') c = ' ';
    holders += (holders.empty() ? "" : ", ") + ("pid " + pid + " (" + command + ")");
  }
  return holders;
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
  if (!listening) return "";
  const std::string holders = holders_of(socket_inodes_at(path));
  return "the frame socket " + path + " to itself: another program publishes on it (" +
         (holders.empty() ? std::string("a process this user cannot see") : holders) + ")";
}

}  // namespace kavo::test
