#pragma once
// The running instance's side of the service socket: a thread, "kavo.url_listener", that takes the
// open requests of later launches (open_request_message.h). It keeps only peers of our own user
// (SO_PEERCRED), reads all connections at once through poll, each under its own 2 s deadline, so a
// peer that connects and says nothing holds up no later launch, and drops with a log line a request
// that is too long, not valid UTF-8 or not one at all. It reads at most 32 peers at once; with every
// place taken, the one silent for longest gives way to a newcomer. While accept fails for want of
// descriptors it pauses instead of polling the socket again at once. A complete request is answered, then goes to
// `deliver` on the listener's thread; one whose launch has stopped waiting (it could not take the
// answer) is dropped. The main thread never waits for the
// listener except when it stops it.
#include <functional>
#include <thread>

#include "core/fbstring.h"

namespace kavo::shell {

using open_request_delivery = std::function<void(fbvector<fbstring> urls)>;

class open_request_listener {
 public:
  // Takes connections on `listening_fd` (a bound, listening socket the caller keeps owning) until the
  // listener goes.
  open_request_listener(int listening_fd, open_request_delivery deliver);
  ~open_request_listener();
  open_request_listener(const open_request_listener&) = delete;
  open_request_listener& operator=(const open_request_listener&) = delete;

  bool running() const { return thread_.joinable(); }

 private:
  int listening_fd_;
  int stop_pipe_[2] = {-1, -1};
  open_request_delivery deliver_;
  std::thread thread_;
};

}  // namespace kavo::shell
