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
// nothing listens on the frame socket's path; otherwise what is in the way, with the process that holds it.
std::string frame_socket_busy();

}  // namespace kavo::test

// Under CI a held socket fails the test and names the process that holds it. The test programs run in a
// private /tmp where the machine allows it (scripts/with_private_tmp.sh), and there nobody else holds it.
#define KAVO_REQUIRE_FREE_FRAME_SOCKET()                                                               \
  do {                                                                                                 \
    const std::string frame_socket_in_the_way = ::kavo::test::frame_socket_busy();                     \
    KAVO_REQUIRE_PREREQUISITE(frame_socket_in_the_way.empty(), frame_socket_in_the_way,                \
                              "stop the program that publishes on it, or run the test where it can "   \
                              "have a /tmp of its own (as root, or with unprivileged user namespaces)"); \
  } while (false)
