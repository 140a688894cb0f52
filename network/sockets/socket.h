#pragma once
// A connected TCP stream over a BSD socket, with a 128 KiB receive buffer. Byte counts are int, -1
// for failure; connects and receives without a time-out block. Used from one thread at a time.
//
// A receive that times out is told apart from one that failed: after a failure (a reset connection,
// an error on the socket) LastReceiveFailed() is true and the reading loops end instead of retrying.
#include <netdb.h>

namespace kavo::network {

class Socket {
 public:
  Socket();
  explicit Socket(int sock);  // takes an accepted descriptor
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Non-blocking connect in steps: call again until it returns true. A refused attempt returns false
  // and the next call starts over.
  bool Connect(const char* host, unsigned short port);
  bool ConnectBlocking(const char* host, unsigned short port);

  // Sends all of `data`; len, or -1 as soon as a send fails.
  int Send(const void* data, int len);
  int GetSendBufSize();

  // Serves from the buffer first: 1 to len bytes, 0 at end of stream, -1 on time-out or failure.
  int RecvBuffered(void* dst, int len, int timeout_ms);
  // One receive straight into dst after a poll: as RecvBuffered.
  int Recv(void* dst, int len, int timeout_ms);
  // Blocking receives until len bytes or the end of the stream; -1 when a receive fails.
  int ReadUpTo(void* dst, int len, int timeout_ms);
  // All len bytes, retrying time-outs; false at end of stream or when the connection failed.
  bool Read(void* dst, int len, int timeout_ms);
  // One buffered receive that advances dst and lowers len; false at end of stream or on a failure,
  // true on a time-out (nothing changed).
  bool ReadImpl(char*& dst, int& len, int timeout_ms);
  // All len bytes straight into dst, polling before each receive; false on a time-out, at end of
  // stream or on a failure.
  bool ReadRaw(void* dst, int len, int timeout_ms);

  bool HasData();
  bool IsValid() const { return sock >= 0; }
  int Close();
  // The last -1 from a receive was a failure, not a time-out.
  bool LastReceiveFailed() const { return receive_failed; }

  static constexpr int buffer_size = 131072;

 private:
  void clear_pending();
  int receive_into(void* dst, int len);

  char* buffer;
  char* buffer_pos;
  int sock = -1;
  int buffer_left = 0;  // -1 after a receive time-out
  addrinfo* pending_list = nullptr;
  addrinfo* pending_entry = nullptr;
  int pending_sock = -1;
  bool receive_failed = false;
};

}  // namespace kavo::network
