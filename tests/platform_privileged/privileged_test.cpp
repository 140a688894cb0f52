// One step with administrator rights: a root process does it itself; any other runs the program through
// pkexec with each argument whole, and pkexec's answers become outcomes, each with its line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <future>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/privileged/privileged.h"
#include "tests/support/file_contents.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_until.h"
#include "tests/support/temp_dir.h"

namespace privileged_tests {
namespace {

namespace privileged = kavo::platform::privileged;
using namespace std::chrono_literals;

// A recording pkexec: it keeps its arguments, one per line, and what its standard input is, runs `then`
// (shell text) and exits with `status`.
std::string stub_pkexec(const kavo::test::temp_dir& dir, int status, const std::string& then = "") {
  const std::string path = dir.file("pkexec");
  std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << dir.file("arguments") << "'\nreadlink /proc/$$/fd/0 > '"
                      << dir.file("stdin") << "'\n" << then << "\nexit " << status << "\n";
  chmod(path.c_str(), 0755);
  return path;
}

std::vector<std::string> recorded(const kavo::test::temp_dir& dir) {
  std::ifstream in(dir.file("arguments"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

privileged::step not_root_step(const std::string& pkexec, bool& ran_in_process) {
  privileged::step s;
  s.argv = {"/usr/libexec/kavodisplay/kavo-plugin-install", "--install", "/a b;c $(d) 'e'"};
  s.as_root = [&ran_in_process] { return ran_in_process = true; };
  s.pkexec = pkexec;
  s.is_root = [] { return false; };
  return s;
}

TEST(privileged_run, pkexecs_answers_become_outcomes_with_a_line_each) {
  struct answer_case {
    int status;  // -1: no pkexec at the path
    privileged::outcome outcome;
    const char* logged;  // "" for none
  };
  const answer_case cases[] = {
      {0, privileged::outcome::succeeded, ""},
      {126, privileged::outcome::dismissed, "was dismissed"},
      {127, privileged::outcome::not_authorised, "or no authentication agent is running"},
      {3, privileged::outcome::failed, "failed with exit status 3"},
      {-1, privileged::outcome::no_pkexec, "is missing or not executable"},
  };
  for (const answer_case& c : cases) {
    SCOPED_TRACE(c.status);
    kavo::test::temp_dir dir;
    const std::string pkexec = c.status >= 0 ? stub_pkexec(dir, c.status) : dir.file("pkexec");
    bool ran_in_process = false;
    kavo::test::log_capture log;
    EXPECT_EQ(privileged::run(not_root_step(pkexec, ran_in_process)), c.outcome);
    EXPECT_FALSE(ran_in_process);
    if (c.logged[0] != '\0') {
      EXPECT_TRUE(log.contains(c.logged)) << log.text();
    } else {
      EXPECT_TRUE(log.lines().empty()) << log.text();
    }
    if (c.status >= 0) {
      // Each element arrives whole: no shell ever split or expanded one. pkexec never asks on a terminal.
      EXPECT_EQ(recorded(dir), (std::vector<std::string>{"--disable-internal-agent",
                                                         "/usr/libexec/kavodisplay/kavo-plugin-install", "--install",
                                                         "/a b;c $(d) 'e'"}));
      EXPECT_EQ(kavo::test::file_contents(dir.file("stdin")), "/dev/null\n");
    }
  }
}

TEST(privileged_run, a_root_process_does_the_step_itself) {
  kavo::test::temp_dir dir;
  bool ran_in_process = false;
  privileged::step s = not_root_step(stub_pkexec(dir, 0), ran_in_process);
  s.is_root = [] { return true; };
  EXPECT_EQ(privileged::run(s), privileged::outcome::succeeded);
  EXPECT_TRUE(ran_in_process);
  EXPECT_TRUE(recorded(dir).empty()) << "pkexec started";
  s.as_root = [] { return false; };
  EXPECT_EQ(privileged::run(s), privileged::outcome::failed);
}

TEST(privileged_run, a_program_without_an_absolute_path_is_not_started) {
  kavo::test::temp_dir dir;
  bool ran_in_process = false;
  privileged::step s = not_root_step(stub_pkexec(dir, 0), ran_in_process);
  s.argv.front() = "kavo-plugin-install";
  EXPECT_EQ(privileged::run(s), privileged::outcome::not_started);
  EXPECT_TRUE(recorded(dir).empty());
}

// A stop while pkexec waits for a password nobody types ends pkexec and the wait: at once when it ends on
// SIGTERM, after the grace when only SIGKILL ends it; within 2 s either way, so the exit never hangs on it.
TEST(privileged_run, a_stop_ends_a_waiting_pkexec) {
  struct waiting_case {
    const char* name;
    const char* then;
  };
  const waiting_case cases[] = {{"ends on SIGTERM", "exec sleep 60"},
                                {"ignores SIGTERM", "trap '' TERM\nwhile :; do sleep 0.1; done"}};
  for (const waiting_case& c : cases) {
    SCOPED_TRACE(c.name);
    kavo::test::temp_dir dir;
    bool ran_in_process = false;
    privileged::step s = not_root_step(stub_pkexec(dir, 0, std::string("echo $$ > '") + dir.file("pid") + "'\n" + c.then),
                                       ran_in_process);
    std::stop_source stop;
    s.stop = stop.get_token();
    kavo::test::log_capture log;
    std::future<privileged::outcome> ran = std::async(std::launch::async, [&s] { return privileged::run(s); });
    ASSERT_TRUE(kavo::test::wait_until([&] { return !kavo::test::file_contents(dir.file("pid")).empty(); }, 30s))
        << "pkexec's stand-in never started";
    const pid_t pkexec = static_cast<pid_t>(std::stol(kavo::test::file_contents(dir.file("pid"))));
    const auto stopped_at = std::chrono::steady_clock::now();
    stop.request_stop();
    const bool ended = ran.wait_for(2s) == std::future_status::ready;
    if (!ended) kill(pkexec, SIGKILL);  // lets the wait end, so the test can report
    EXPECT_TRUE(ended) << "the wait went on after the stop";
    EXPECT_EQ(ran.get(), privileged::outcome::stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 2s);
    EXPECT_NE(kill(pkexec, 0), 0) << "pkexec still runs";
    EXPECT_TRUE(log.contains("stopped waiting for")) << log.text();
  }
}

}  // namespace
}  // namespace privileged_tests
