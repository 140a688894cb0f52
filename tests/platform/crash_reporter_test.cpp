// A fatal signal in a process with the crash reporter leaves a report naming the signal and the
// release, and the process still dies of that signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/log/logger.h"
#include "platform/crash_reporter/crash_reporter.h"
#include "tests/support/temp_dir.h"

namespace {

namespace reporter = kavo::platform::crash_reporter;

// A file that cannot be opened gives "", so the searches on the text fail with an empty message
// and nothing throws here.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(crash_reporter, a_fatal_signal_writes_a_report_and_the_process_dies_of_it) {
  kavo::test::temp_dir dir;
  const std::string folder = dir.path() + "/KavoDisplay/crash_reports";
  for (const int fatal : {SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(fatal);
    // Clears the report of the round before, so that the count of one below holds for the second
    // signal too.
    std::filesystem::remove_all(folder);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child is a copy of the whole test process, so it ends by the signal or by _exit, which
    // runs no destructors or exit handlers and no further tests. Code 3 means the reporter did not
    // start, 4 that the signal was survived.
    if (child == 0) {
      reporter::options settings;
      settings.release = "kavo-display@2.0.35";
      settings.reports_folder = folder;
      if (!reporter::start(settings)) _exit(3);
      reporter::set_user("grader@example.org", "grader@example.org", "grader@example.org");
      raise(fatal);
      _exit(4);  // not reached: the signal ends the child
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // True only when a signal ended the child: a handler that wrote its report and then exited
    // would fail here. The exit status in the message is meaningful in just that case.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), fatal);

    std::vector<std::filesystem::path> reports;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) reports.push_back(entry.path());
    // An assertion, since front() below needs an entry.
    ASSERT_EQ(reports.size(), 1u);
    const std::string report = read_all(reports.front());
    EXPECT_NE(report.find(fatal == SIGSEGV ? "signal: SIGSEGV (11)" : "signal: SIGABRT (6)"), std::string::npos) << report;
    EXPECT_NE(report.find("release: kavo-display@2.0.35"), std::string::npos) << report;
    EXPECT_NE(report.find("user: grader@example.org"), std::string::npos) << report;
    EXPECT_NE(report.find("backtrace:\n"), std::string::npos) << report;
  }
}

// What the process logged up to the crash is in its log beside the report: a crash is when the log is
// wanted most.
TEST(crash_reporter, a_crash_leaves_the_report_and_every_line_logged_before_it) {
  kavo::test::temp_dir dir;
  const std::string folder = dir.path() + "/KavoDisplay/crash_reports";
  const std::string log_path = dir.path() + "/KavoDisplay/kavo_display.log";
  for (const int fatal : {SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(fatal);
    // The log goes along with the reports: lines left from the SIGSEGV round would otherwise
    // satisfy the searches of the SIGABRT round.
    std::filesystem::remove_all(dir.path() + "/KavoDisplay");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Started after the fork, in the process that is to crash: a fork carries over only the
      // calling thread.
      if (!kavo::core::start_logger(log_path, kavo::core::LogLevel::Default)) _exit(3);
      reporter::options settings;
      settings.release = "kavo-display@2.0.35";
      settings.reports_folder = folder;
      if (!reporter::start(settings)) _exit(3);
      kavo::core::log()->info("line before the crash: {}", 1);
      kavo::core::log()->info("line before the crash: {}", 2);
      // Nothing here flushes the logger between the last line and the signal, so both lines must
      // reach the file without the test's help.
      raise(fatal);
      _exit(4);  // not reached: the signal ends the child
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), fatal);
    // Iterating over a missing folder would throw, so its absence is reported first.
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    const std::string log = read_all(log_path);
    // The line break is part of the search, so a line cut short does not pass.
    EXPECT_NE(log.find("line before the crash: 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("line before the crash: 2\n"), std::string::npos) << log;
  }
}

TEST(crash_reporter, close_gives_the_signals_back) {
  kavo::test::temp_dir dir;
  reporter::options settings;
  settings.release = "kavo-display@2.0.35";
  settings.reports_folder = dir.path() + "/reports";
  struct sigaction before {};
  // With no new action given, sigaction only reads the current one. It is compared with the one
  // after close(), rather than with SIG_DFL, as the test process may have a handler of its own.
  sigaction(SIGSEGV, nullptr, &before);
  ASSERT_TRUE(reporter::start(settings));
  EXPECT_TRUE(reporter::is_started());
  // rfind from position 0 that returns 0 is a prefix test.
  EXPECT_EQ(reporter::pending_report_path().rfind(settings.reports_folder + "/crash-", 0), 0u);
  reporter::close();
  EXPECT_FALSE(reporter::is_started());
  struct sigaction after {};
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(crash_reporter, a_folder_that_cannot_be_made_refuses_to_start) {
  kavo::test::temp_dir dir;
  // A regular file stands where the parent folder would have to be, so creating "reports" below it
  // fails.
  std::ofstream(dir.file("in the way")) << "x";
  reporter::options settings;
  settings.reports_folder = dir.file("in the way") + "/reports";
  EXPECT_FALSE(reporter::start(settings));
  EXPECT_FALSE(reporter::is_started());
}

}  // namespace
