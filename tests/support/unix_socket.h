#pragma once
// A raw peer of a program's Unix stream socket, for tests that speak its protocol byte by byte.
#include <string>

namespace kavo::test {

// A descriptor connected to the socket at `path`, nothing sent yet; the caller closes it. A failed
// connect fails the current test, naming the error.
int connect_unix_socket(const std::string& path);

}  // namespace kavo::test
