#pragma once
// Other programs started by a test: a helper that must run in a fresh process (a GTK dialog, a
// fatal abort), or a server the test needs beside it (Xorg). Started with posix_spawn and an argument
// vector; stdout and stderr go to one pipe that the test reads.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace kavo::test {

// Every member has an initializer, so a call names only the leading ones it needs.
struct child_options {
  std::vector<std::string> argv = {};  // argv[0] is the program, looked up in PATH when it has no '/'
  std::vector<std::pair<std::string, std::string>> set_env = {};
  std::vector<std::string> unset_env = {};
  std::string working_dir = {};  // empty: the test's own
  // When set, stdout and stderr go to this file (created or emptied) instead of the pipe, and output()
  // stays empty: a program that writes more than the test reads meanwhile never blocks on a full pipe.
  std::string output_path = {};
};

struct child_result {
  bool started = false;
  bool timed_out = false;  // killed at the limit
  int exit_code = -1;      // -1 when a signal ended it
  int signal = 0;
  std::string output;      // stdout and stderr as they came
};

// Runs the program to its end, or kills it after `limit` (the limit only catches a hang).
child_result run_child(const child_options& options, std::chrono::milliseconds limit = std::chrono::seconds(30));

// A program that runs beside the test until stop() or destruction (SIGTERM, then SIGKILL after a grace).
class background_child {
 public:
  background_child() = default;
  ~background_child();
  background_child(const background_child&) = delete;
  background_child& operator=(const background_child&) = delete;

  bool start(const child_options& options);
  // False once the program has ended; the result is then in `ended`.
  bool running();
  // Waits up to `limit` for the program to end by itself.
  bool wait_for_exit(std::chrono::milliseconds limit);
  void stop();
  // What it wrote so far (read without blocking).
  const std::string& output();
  const child_result& ended() const { return result_; }
  pid_t pid() const { return pid_; }

 private:
  void drain_output();
  pid_t pid_ = -1;
  int output_fd_ = -1;
  child_result result_;
};

}  // namespace kavo::test
