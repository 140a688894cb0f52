#pragma once
// The application's fixed frame socket (stream "kavo_display"). Its path is the same for every program
// on the machine, so a publisher of another program (a test run elsewhere, a running KavoDisplay tester)
// would mix its frames into a test's. ctest runs this repository's publishing tests one at a time
// (RESOURCE_LOCK kavo_display); across runs on one machine they take turns by a lock file, and a test
// that needs the socket to itself checks for strangers first.
#include <string>

#include "tests/support/prerequisite.h"

namespace kavo::test {

// Takes this process's turn on the socket (waiting for another run's tests to end), then: "" when
// nothing listens on the frame socket's path; otherwise what is in the way.
std::string frame_socket_busy();

}  // namespace kavo::test

#define KAVO_REQUIRE_FREE_FRAME_SOCKET()                                                                  \
  KAVO_REQUIRE_PREREQUISITE(::kavo::test::frame_socket_busy().empty(), ::kavo::test::frame_socket_busy(), \
                            "stop the program that publishes on it, then run the test again")
