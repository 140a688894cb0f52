/*
 * Sets up the two ends and the ports that the frame-link tests run on. Publisher and subscriber
 * find each other by the stream name alone, both with the ipc type and the queue-mode policy. The
 * subscriber helper returns only after a message has come in, so a publisher has to be up on that
 * stream, or come up within the wait. The port helpers bind port 0 on the loopback address and
 * read back the number the kernel chose.
 */
#include "tests/network/frame_link_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/wait_until.h"

namespace kavo::test {

std::unique_ptr<network::server_zmq> ipc_server(const std::string& stream,
                                                network::server_zmq_client_tracking tracking) {
  return std::make_unique<network::server_zmq>(stream.c_str(), network::server_zmq_type::ipc, tracking, nullptr,
                                               network::queue_mode_policy);
}

std::shared_ptr<network::client_zmq> subscribed_ipc_client(network::memory_pool& pool, const std::string& stream) {
  auto client = std::make_shared<network::client_zmq>(pool, stream.c_str(), network::client_zmq_type::ipc, nullptr,
                                                      network::queue_mode_policy);
  if (!client->start({})) return nullptr;
  // The baseline is read after start, so only a message that arrives from here on ends the wait.
  const int64_t started = client->last_receive_ns.load();
  if (!wait_until([&] { return client->last_receive_ns.load() > started; })) return nullptr;
  return client;
}

uint16_t free_loopback_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  // Closing releases the port, so the caller can bind it by number.
  close(fd);
  return ntohs(address.sin_port);
}

int listen_on_loopback(uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  listen(fd, 4);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  // The descriptor stays open and belongs to the caller, who has to close it.
  return fd;
}

}  // namespace kavo::test
