#include "system/app_linux_gl/run/open_request_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <system_error>

#include <fmt/format.h>

#include "core/log/logger.h"
#include "core/threads/thread_name.h"
#include "system/app_linux_gl/run/open_request_message.h"

namespace kavo::shell {
namespace {

using listener_clock = std::chrono::steady_clock;

constexpr auto peer_read_deadline = std::chrono::seconds(2);
// Peers read at the same time; more are refused until one is through.
constexpr size_t max_open_peers = 32;

struct peer_connection {
  int fd = -1;
  listener_clock::time_point deadline;
  fbstring bytes;
};

bool is_peer_of_our_user(int fd, fbstring& who) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
    who = "an unknown user";
    return false;
  }
  who = fmt::format("user {} (process {})", credentials.uid, credentials.pid);
  return credentials.uid == ::getuid();
}

// While accept fails for want of a resource (descriptors, kernel memory), the listening socket stays
// readable: polling it again at once would spin. It is left out of the poll for a pause that grows from
// 50 ms to 1 s while the failures last, said once per stretch.
struct accept_backoff {
  listener_clock::time_point until{};
  std::chrono::milliseconds pause{0};

  bool waiting(listener_clock::time_point now) const { return now < until; }
  void failed(int error) {
    if (pause.count() == 0)
      core::log()->warn("url listener: cannot take a connection ({}); trying again after a pause",
                        std::error_code(error, std::generic_category()).message());
    pause = std::clamp(pause * 2, std::chrono::milliseconds(50), std::chrono::milliseconds(1000));
    until = listener_clock::now() + pause;
  }
  void took_one() {
    if (pause.count() != 0) core::log()->info("url listener: taking connections again");
    pause = std::chrono::milliseconds(0);
  }
};

// With every place taken, the peer that has said nothing for longest gives way to the new one: a
// launch sends its request at once, so a peer that stays silent is not one, and silent peers of our
// own user cannot keep a real launch out. A launch that is closed unanswered all the same tries again.
bool make_room(fbvector<peer_connection>& peers) {
  auto oldest_silent = peers.end();
  for (auto peer = peers.begin(); peer != peers.end(); ++peer)
    if (peer->bytes.empty() && (oldest_silent == peers.end() || peer->deadline < oldest_silent->deadline))
      oldest_silent = peer;
  if (oldest_silent == peers.end()) return false;
  ::close(oldest_silent->fd);
  peers.erase(oldest_silent);
  core::log()->warn("url listener: {} peers are being read already; the one silent for longest gives way",
                    max_open_peers);
  return true;
}

void accept_peers(int listening_fd, fbvector<peer_connection>& peers, accept_backoff& backoff) {
  for (;;) {
    const int fd = ::accept4(listening_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (error == EINTR || error == ECONNABORTED) continue;
      if (error != EAGAIN && error != EWOULDBLOCK) backoff.failed(error);
      return;  // EAGAIN: no one else is waiting
    }
    backoff.took_one();
    fbstring who;
    if (!is_peer_of_our_user(fd, who)) {
      core::log()->warn("url listener: refused a peer of {}", who);
      ::close(fd);
      continue;
    }
    if (peers.size() >= max_open_peers && !make_room(peers)) {
      core::log()->warn("url listener: {} peers are being read already, one more refused", peers.size());
      ::close(fd);
      continue;
    }
    peers.push_back({fd, listener_clock::now() + peer_read_deadline, {}});
  }
}

void answer_request(const peer_connection& peer, const open_request_delivery& deliver) {
  fbvector<fbstring> urls;
  const open_request_status status = decode_open_request(peer.bytes, urls);
  if (status == open_request_status::empty) return;  // a liveness probe
  if (status != open_request_status::complete) {
    core::log()->warn("url listener: dropped a request ({})", open_request_status_text(status));
    return;
  }
  // Answered first: a launch that gave up waiting has closed and started on its own, and its request
  // must not act on this instance later.
  if (::send(peer.fd, open_request_answer.data(), open_request_answer.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(open_request_answer.size())) {
    core::log()->warn("url listener: the launch stopped waiting before its request was read, dropped");
    return;
  }
  core::log()->info("url listener: open request with {} URL(s)", urls.size());
  try {
    deliver(std::move(urls));
  } catch (const std::exception& e) {
    core::log()->error("url listener: delivery failed: {}", e.what());
  }
}

// True when the peer is through: its request answered or dropped.
bool read_peer(peer_connection& peer, const open_request_delivery& deliver) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(peer.fd, buffer, sizeof(buffer), 0);
    if (n > 0) {
      peer.bytes.append(buffer, static_cast<size_t>(n));
      if (peer.bytes.size() > open_request_max_bytes) {
        core::log()->warn("url listener: dropped a request ({})",
                          open_request_status_text(open_request_status::too_long));
        return true;
      }
      continue;
    }
    if (n == 0) {
      answer_request(peer, deliver);
      return true;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return false;
    return true;  // the peer went
  }
}

int poll_timeout_ms(const fbvector<peer_connection>& peers, const accept_backoff& backoff) {
  const bool pausing = backoff.waiting(listener_clock::now());
  if (peers.empty() && !pausing) return -1;
  listener_clock::time_point first = pausing ? backoff.until : peers.front().deadline;
  for (const peer_connection& peer : peers) first = std::min(first, peer.deadline);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first - listener_clock::now()).count();
  return left > 0 ? static_cast<int>(left) + 1 : 0;
}

void listen_for_requests(int listening_fd, int stop_fd, const open_request_delivery& deliver) {
  core::utils::set_thread_name("kavo.url_listener");
  fbvector<peer_connection> peers;
  accept_backoff backoff;
  for (;;) {
    // A negative descriptor is left out of the poll: the listening socket, during a pause.
    const int listening_entry = backoff.waiting(listener_clock::now()) ? -1 : listening_fd;
    fbvector<pollfd> entries{{stop_fd, POLLIN, 0}, {listening_entry, POLLIN, 0}};
    for (const peer_connection& peer : peers) entries.push_back({peer.fd, POLLIN, 0});
    if (::poll(entries.data(), entries.size(), poll_timeout_ms(peers, backoff)) < 0 && errno != EINTR) {
      core::log()->error("url listener: poll failed, no more requests are taken");
      break;
    }
    if (entries[0].revents != 0) break;
    // Peers first, by their place in the poll list, before accepting adds to the list.
    const listener_clock::time_point now = listener_clock::now();
    fbvector<peer_connection> still_open;
    for (size_t i = 0; i < peers.size(); ++i) {
      peer_connection& peer = peers[i];
      bool through = entries[i + 2].revents != 0 && read_peer(peer, deliver);
      if (!through && now >= peer.deadline) {
        core::log()->warn("url listener: a peer sent no complete request within 2 s, dropped");
        through = true;
      }
      if (through) {
        ::close(peer.fd);
      } else {
        still_open.push_back(std::move(peer));
      }
    }
    peers = std::move(still_open);
    if (entries[1].revents != 0) accept_peers(listening_fd, peers, backoff);
  }
  for (const peer_connection& peer : peers) ::close(peer.fd);
}

}  // namespace

open_request_listener::open_request_listener(int listening_fd, open_request_delivery deliver)
    : listening_fd_(listening_fd), deliver_(std::move(deliver)) {
  if (listening_fd_ < 0 || ::pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    core::log()->error("url listener: not started, later launches will not reach this instance");
    return;
  }
  const int flags = ::fcntl(listening_fd_, F_GETFL);
  ::fcntl(listening_fd_, F_SETFL, flags | O_NONBLOCK);
  thread_ = std::thread([this] {
    try {
      listen_for_requests(listening_fd_, stop_pipe_[0], deliver_);
    } catch (const std::exception& e) {
      core::log()->error("url listener: stopped: {}", e.what());
    }
  });
}

open_request_listener::~open_request_listener() {
  if (thread_.joinable()) {
    const char stop = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_pipe_[1], &stop, 1);
    thread_.join();
  }
  for (const int fd : stop_pipe_)
    if (fd >= 0) ::close(fd);
}

}  // namespace kavo::shell
