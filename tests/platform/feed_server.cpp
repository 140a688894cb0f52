/*
 * Serves canned HTTP answers to the update check's tests from one background thread. The thread
 * waits on the listening socket and on a pipe; each accepted connection is read up to the end of
 * its head, its path is recorded, and it is then answered and closed, or kept open unanswered if
 * the path hangs. The mutex guards the bodies, the hanging paths and the record, which the test's
 * thread shares with the serving one. The destructor writes to the pipe and joins the thread
 * before it closes any descriptor.
 */
#include "tests/platform/feed_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kavo::test {
namespace {

// The request's head, up to its blank line; "" when the client sent none within 5 s.
std::string read_request_head(int connection) {
  std::string head;
  char buffer[1024];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    pollfd ready{connection, POLLIN, 0};
    // The 5 s start anew for each piece received, not once for the whole head.
    if (poll(&ready, 1, 5000) <= 0) return {};
    const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return {};
    head.append(buffer, static_cast<size_t>(got));
  }
  return head;
}

// "/x" of "GET /x HTTP/1.1".
std::string request_path(const std::string& head) {
  // In "GET /x HTTP/1.1" the spaces are at 3 and 6, so two characters from 4 on are taken. An
  // empty head gives an empty path, which is still recorded.
  const size_t start = head.find(' ');
  if (start == std::string::npos) return {};
  const size_t end = head.find(' ', start + 1);
  return end == std::string::npos ? std::string() : head.substr(start + 1, end - start - 1);
}

void send_all(int connection, const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that hung
    // up into an error, where SIGPIPE would end the test process.
    const ssize_t now = send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (now <= 0) return;
    sent += static_cast<size_t>(now);
  }
}

}  // namespace

feed_server::feed_server() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left at 0, so bind lets the kernel choose a free one and getsockname reads it
  // back.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(wake_, O_CLOEXEC) != 0)
    throw std::runtime_error("feed_server: no listening socket on 127.0.0.1");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

feed_server::~feed_server() {
  [[maybe_unused]] const ssize_t woken = write(wake_[1], "x", 1);
  thread_.join();
  for (int connection : held_) close(connection);
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

std::string feed_server::base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void feed_server::serve(const std::string& path, std::string body) {
  std::lock_guard lock(mutex_);
  bodies_[path] = std::move(body);
  hanging_.erase(path);
}

void feed_server::hang(const std::string& path) {
  std::lock_guard lock(mutex_);
  hanging_[path] = true;
}

std::vector<std::string> feed_server::requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

void feed_server::run() {
  for (;;) {
    pollfd ready[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) continue;
    // Looked at before the listener, so shutdown wins over a waiting connection.
    if (ready[1].revents != 0) return;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) answer(connection);
  }
}

void feed_server::answer(int connection) {
  const std::string path = request_path(read_request_head(connection));
  std::string response;
  {
    std::lock_guard lock(mutex_);
    requested_.push_back(path);
    if (hanging_.count(path) != 0) {
      // The destructor closes it.
      held_.push_back(connection);
      return;
    }
    const auto body = bodies_.find(path);
    const std::string status = body != bodies_.end() ? "200 OK" : "404 Not Found";
    const std::string content = body != bodies_.end() ? body->second : "not here";
    response = "HTTP/1.1 " + status + "\r\nContent-Type: application/xml\r\nContent-Length: " +
               std::to_string(content.size()) + "\r\nConnection: close\r\n\r\n" + content;
  }
  // Sent after the lock is released, so a slow client does not block the test's calls.
  send_all(connection, response);
  close(connection);
}

}  // namespace kavo::test
