#pragma once
// A peer script run with the system's Python while a test talks to it: its output is read line by
// line as it comes (standard error folded in), and the rest when it ends.
#include <cstdio>
#include <string>
#include <utility>

namespace kavo::test {

class running_peer {
 public:
  // `script` is a path; `arguments` are appended as they stand (the tests pass no shell syntax).
  running_peer(const std::string& script, const std::string& arguments) {
    const std::string command = std::string(KAVO_SYSTEM_PYTHON) + " " + script + " " + arguments + " 2>&1";
    pipe_ = popen(command.c_str(), "r");
  }
  ~running_peer() { finish(); }
  running_peer(const running_peer&) = delete;
  running_peer& operator=(const running_peer&) = delete;

  // The next line with its newline; empty once the peer has ended (or never started).
  std::string read_line() {
    char line[1 << 16];
    return pipe_ != nullptr && std::fgets(line, sizeof(line), pipe_) != nullptr ? std::string(line) : std::string();
  }
  // Reads what is left into `output` and waits for the peer; its wait status, -1 when it never started.
  int finish() {
    char chunk[4096];
    while (pipe_ != nullptr && std::fgets(chunk, sizeof(chunk), pipe_) != nullptr) output += chunk;
    return pipe_ != nullptr ? pclose(std::exchange(pipe_, nullptr)) : -1;
  }

  std::string output;

 private:
  FILE* pipe_ = nullptr;
};

}  // namespace kavo::test
