/*
 * Runs other programs for tests and collects their output and how they ended. spawn() starts the
 * program in its own process group and hands back its pid and the read end of a pipe, which
 * background_child then owns. running() is the centre: it empties the pipe, reaps the program once
 * it has ended and records its status, and wait_for_exit() repeats it until a deadline. stop()
 * builds on that wait, going from SIGTERM to SIGKILL, and run_child() joins start, wait and stop
 * into one call. Output gathers only while one of these methods is being called.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

extern char** environ;

namespace kavo::test {
namespace {

// Inherited entries that set_env or unset_env name are left out before the new ones are appended,
// so LANG=C with LANG set to de leaves just LANG=de. A name in both lists ends up set.
std::vector<std::string> child_environment(const child_options& options) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string line(*entry);
    const std::string name = line.substr(0, line.find('='));
    const bool replaced = std::any_of(options.set_env.begin(), options.set_env.end(),
                                      [&](const auto& pair) { return pair.first == name; });
    const bool removed = std::find(options.unset_env.begin(), options.unset_env.end(), name) != options.unset_env.end();
    if (!replaced && !removed) env.push_back(line);
  }
  for (const auto& [name, value] : options.set_env) env.push_back(name + "=" + value);
  return env;
}

// The pointers borrow the strings' own storage, so `texts` must stay alive and unchanged while
// they are used. The closing null is how exec finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Starts the program with its output on a non-blocking pipe; -1 when it cannot start.
pid_t spawn(const child_options& options, int& output_fd) {
  int pipe_fds[2];
  // Close-on-exec keeps both original pipe ends out of the program; only the copies made by dup2
  // survive. With an output file the pipe has no writer once spawn() returns, so the first read
  // finds its end.
  if (options.argv.empty() || pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.output_path.empty()) {
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.output_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
  }
  // File actions run in the order they were added: stdout must already lead to the pipe or file
  // when stderr copies it.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Comes after the output file is opened, so a relative output_path counts from the test's
  // folder, while a relative program path with a slash counts from working_dir.
  if (!options.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group, so that stop() reaches what it starts in turn.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<std::string> args = options.argv;
  std::vector<std::string> env = child_environment(options);
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // While the test held this write end, reads would never report the end of the output.
  close(pipe_fds[1]);
  if (failed != 0) {
    close(pipe_fds[0]);
    return -1;
  }
  fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  output_fd = pipe_fds[0];
  return pid;
}

void note_status(int status, child_result& result) {
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

}  // namespace

child_result run_child(const child_options& options, std::chrono::milliseconds limit) {
  background_child child;
  if (!child.start(options)) return {};
  if (!child.wait_for_exit(limit)) {
    // stop() still adds the last output and the final status, so the result is copied after it.
    child.stop();
    child_result result = child.ended();
    result.timed_out = true;
    return result;
  }
  return child.ended();
}

background_child::~background_child() { stop(); }

bool background_child::start(const child_options& options) {
  stop();
  // Cleared only after stop(), which writes the previous program's ending into the same result.
  result_ = child_result{};
  pid_ = spawn(options, output_fd_);
  result_.started = pid_ > 0;
  return result_.started;
}

void background_child::drain_output() {
  if (output_fd_ < 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(output_fd_, buffer, sizeof buffer);
    if (got > 0) {
      result_.output.append(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got == 0) {
      close(output_fd_);
      output_fd_ = -1;
    }
    return;
  }
}

bool background_child::running() {
  drain_output();
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  note_status(status, result_);
  // Once reaped, the pid may go to an unrelated process, so it is forgotten before stop() could
  // signal it. The second drain picks up what was written between the first one and the end.
  pid_ = -1;
  drain_output();
  return false;
}

bool background_child::wait_for_exit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running()) {
    // Checked after running(), so even a limit of zero looks once at the program.
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (output_fd_ >= 0) {
      pollfd ready{output_fd_, POLLIN, 0};
      poll(&ready, 1, 10);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Output written just before the end is still in the pipe.
  drain_output();
  return true;
}

void background_child::stop() {
  if (pid_ > 0) {
    // The negative pid addresses the whole group, whose number equals the program's pid because
    // spawn() asked for group 0.
    kill(-pid_, SIGTERM);
    if (!wait_for_exit(std::chrono::seconds(5))) {
      kill(-pid_, SIGKILL);
      int status = 0;
      if (waitpid(pid_, &status, 0) == pid_) note_status(status, result_);
      pid_ = -1;
    }
  }
  drain_output();
  // A process the program left behind may still hold the write end, so the pipe is closed here
  // without waiting for its end.
  if (output_fd_ >= 0) {
    close(output_fd_);
    output_fd_ = -1;
  }
}

const std::string& background_child::output() {
  drain_output();
  return result_.output;
}

}  // namespace kavo::test
