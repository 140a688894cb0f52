/*
 * Connects, sends and receives on one TCP descriptor. A stepwise connect keeps its half-open
 * socket and address list in the pending_ fields until it succeeds or fails, and only a connected
 * descriptor moves to `sock`. Receives end in receive_into, which retries interrupted calls and
 * records whether a -1 was a failure. RecvBuffered, and Read through it, use the receive buffer;
 * Recv, ReadUpTo and ReadRaw go past it.
 */
#include "network/sockets/socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "network/sockets/socket_options.h"

namespace kavo::network {
using socket_detail::wait_for_input;
using socket_detail::wait_result;

namespace {

// Both IPv6 and IPv4 results may come back. The caller frees the list with freeaddrinfo; null
// means the name did not resolve.
addrinfo* resolve_stream(const char* host, unsigned short port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host, socket_detail::port_text(port).c_str(), &hints, &list) != 0) return nullptr;
  return list;
}

void set_blocking(int fd, bool blocking) {
  const int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

}  // namespace

Socket::Socket() : buffer(new char[buffer_size]), buffer_pos(buffer) {}

Socket::Socket(int accepted) : buffer(new char[buffer_size]), buffer_pos(buffer), sock(accepted) {}

Socket::~Socket() {
  delete[] buffer;
  if (sock != -1) close(sock);
  clear_pending();
}

// Works in any state: the fields are reset, so a second call does nothing.
void Socket::clear_pending() {
  if (pending_list) freeaddrinfo(pending_list);
  if (pending_sock != -1) close(pending_sock);
  pending_list = nullptr;
  pending_entry = nullptr;
  pending_sock = -1;
}

bool Socket::Connect(const char* host, unsigned short port) {
  // A step on an attempt under way: connect is called again on the same socket to learn how it
  // stands, and host and port are not looked at.
  if (pending_entry) {
    if (connect(pending_sock, pending_entry->ai_addr, pending_entry->ai_addrlen) == 0 || errno == EISCONN) {
      // Back to blocking, because Send and ReadUpTo do not wait for readiness and would fail with
      // EAGAIN.
      set_blocking(pending_sock, true);
      // Taken out of pending_sock first, so that clear_pending frees the list without closing the
      // new connection.
      sock = std::exchange(pending_sock, -1);
      clear_pending();
      return true;
    }
    if (errno == EINPROGRESS || errno == EALREADY) return false;
    clear_pending();
    return false;
  }
  addrinfo* list = resolve_stream(host, port);
  if (!list) return false;
  for (addrinfo* entry = list; entry; entry = entry->ai_next) {
    const int fd = socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
    if (fd == -1) continue;
    socket_detail::suppress_sigpipe(fd);
    set_blocking(fd, false);
    if (connect(fd, entry->ai_addr, entry->ai_addrlen) == 0) {
      freeaddrinfo(list);
      set_blocking(fd, true);
      sock = fd;
      return true;
    }
    // The list stays allocated, since pending_entry points into it for the next step.
    if (errno == EINPROGRESS) {
      pending_list = list;
      pending_entry = entry;
      pending_sock = fd;
      return false;
    }
    close(fd);
  }
  freeaddrinfo(list);
  return false;
}

bool Socket::ConnectBlocking(const char* host, unsigned short port) {
  addrinfo* list = resolve_stream(host, port);
  if (!list) return false;
  for (addrinfo* entry = list; entry; entry = entry->ai_next) {
    const int fd = socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
    if (fd == -1) continue;
    socket_detail::suppress_sigpipe(fd);
    if (connect(fd, entry->ai_addr, entry->ai_addrlen) == 0) {
      freeaddrinfo(list);
      sock = fd;
      return true;
    }
    close(fd);
  }
  freeaddrinfo(list);
  return false;
}

// A send may take only part of the data: of 10 bytes with 4 taken, `at` moves on by 4 and 6 are
// left for the next round. After -1, some bytes may already have gone out.
int Socket::Send(const void* data, int len) {
  const char* at = static_cast<const char*>(data);
  int left = len;
  while (left > 0) {
    const ssize_t sent = send(sock, at, static_cast<size_t>(left), MSG_NOSIGNAL);
    if (sent == -1) {
      if (errno == EINTR) continue;
      return -1;
    }
    at += sent;
    left -= static_cast<int>(sent);
  }
  return len;
}

int Socket::GetSendBufSize() {
  int size = 0;
  socklen_t length = sizeof(size);
  if (getsockopt(sock, SOL_SOCKET, SO_SNDBUF, &size, &length) != 0) return -1;
  return size;
}

int Socket::receive_into(void* dst, int len) {
  while (true) {
    const ssize_t got = recv(sock, dst, static_cast<size_t>(len), 0);
    if (got >= 0) return static_cast<int>(got);
    if (errno == EINTR) continue;
    // A socket that polled ready and then has nothing (EAGAIN) is a time-out; anything else failed.
    receive_failed = errno != EAGAIN && errno != EWOULDBLOCK;
    return -1;
  }
}

int Socket::RecvBuffered(void* dst, int len, int timeout_ms) {
  receive_failed = false;
  // With 100 bytes buffered, a request for 40 leaves 60; a following request for 80 gets just
  // those 60, without touching the socket.
  if (buffer_left >= len) {
    std::memcpy(dst, buffer_pos, static_cast<size_t>(len));
    buffer_pos += len;
    buffer_left -= len;
    return len;
  }
  if (buffer_left > 0) {
    std::memcpy(dst, buffer_pos, static_cast<size_t>(buffer_left));
    return std::exchange(buffer_left, 0);
  }
  const wait_result ready = wait_for_input(sock, timeout_ms);
  if (ready != wait_result::ready) {
    receive_failed = ready == wait_result::failed;
    if (len < buffer_size) buffer_left = -1;
    return -1;
  }
  // A request at least as large as the buffer skips it and saves a copy.
  if (len >= buffer_size) return receive_into(dst, len);
  const int got = receive_into(buffer, buffer_size);
  // For len 4 and 1000 bytes received, 4 are copied out, buffer_pos ends at offset 4 and
  // buffer_left at 996.
  buffer_left = got;
  if (got <= 0) return got;
  const int copied = std::min(len, got);
  std::memcpy(dst, buffer, static_cast<size_t>(copied));
  buffer_pos = buffer + copied;
  buffer_left -= copied;
  return copied;
}

// Bytes still held in the buffer are not looked at, so they would come out after later ones
// received here.
int Socket::Recv(void* dst, int len, int timeout_ms) {
  receive_failed = false;
  const wait_result ready = wait_for_input(sock, timeout_ms);
  if (ready != wait_result::ready) {
    receive_failed = ready == wait_result::failed;
    return -1;
  }
  return receive_into(dst, len);
}

int Socket::ReadUpTo(void* dst, int len, int) {
  receive_failed = false;
  char* at = static_cast<char*>(dst);
  int got_total = 0;
  while (got_total < len) {
    // No poll comes first: the time-out argument is unused and the call blocks until data, end of
    // stream or an error.
    const int got = receive_into(at + got_total, len - got_total);
    if (got < 0) {
      receive_failed = true;
      return -1;
    }
    // End of stream gives a short count: 6 when 6 of 10 bytes came.
    if (got == 0) break;
    got_total += got;
  }
  return got_total;
}

// timeout_ms bounds each wait, not the whole read, so a silent but open connection keeps this
// looping.
bool Socket::Read(void* dst, int len, int timeout_ms) {
  char* at = static_cast<char*>(dst);
  while (len > 0) {
    if (!ReadImpl(at, len, timeout_ms)) return false;
  }
  return true;
}

bool Socket::ReadImpl(char*& dst, int& len, int timeout_ms) {
  const int got = RecvBuffered(dst, len, timeout_ms);
  if (got == 0) return false;
  if (got < 0) return !receive_failed;  // a time-out is retried, a failed connection ends the read
  dst += got;
  len -= got;
  return true;
}

// Each wait gets the full timeout_ms. When it returns false, bytes already received are gone from
// the stream and their count is not reported.
bool Socket::ReadRaw(void* dst, int len, int timeout_ms) {
  receive_failed = false;
  char* at = static_cast<char*>(dst);
  while (len > 0) {
    const wait_result ready = wait_for_input(sock, timeout_ms);
    if (ready != wait_result::ready) {
      receive_failed = ready == wait_result::failed;
      return false;
    }
    const int got = receive_into(at, len);
    if (got <= 0) return false;
    at += got;
    len -= got;
  }
  return true;
}

bool Socket::HasData() {
  if (buffer_left > 0) return true;
  pollfd entry{sock, POLLIN, 0};
  // End of stream and socket errors also make poll return 1, so true does not promise bytes.
  return poll(&entry, 1, 0) > 0;
}

int Socket::Close() {
  const int result = close(sock);
  // Keeps the destructor from closing the same number again, which could by then belong to another
  // file.
  sock = -1;
  return result;
}

}  // namespace kavo::network
