#pragma once
// Starts the process logger on a file of a temporary folder for the life of the test program, so tests
// can read what was logged.
#include <string>

namespace kavo::test {

// The log file of this test program (started on first use).
const std::string& test_log_path();
// Everything logged so far (flushed first).
std::string read_test_log();

}  // namespace kavo::test
