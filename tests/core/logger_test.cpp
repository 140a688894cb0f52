// The process logger. Each test runs in a process of its own (ctest), so each starts unstarted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/log/debug_assert.h"
#include "core/log/logger.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace kavo::core;

// A file that cannot be opened reads as an empty string. A check that some text is absent would
// then pass by itself, so the tests pair it with a check for text that must be there.
std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Before the start and after the shutdown, log() gives a usable logger that drops its lines. The
// early line is not held back for the file, which is why "lost" must not appear in it.
TEST(logger, discards_before_start_and_after_shutdown) {
  ASSERT_FALSE(is_logger_started());
  EXPECT_EQ(log()->name(), "null_logger");
  EXPECT_EQ(log().get(), log().get()) << "one discarding logger, not one per call";
  log()->info("lost");
  kavo::test::temp_dir dir;
  ASSERT_TRUE(start_logger(dir.file("a.log"), LogLevel::Default, false));
  EXPECT_TRUE(is_logger_started());
  shutdown_logger();
  EXPECT_FALSE(is_logger_started());
  EXPECT_EQ(log()->name(), "null_logger");
  const std::string text = read_all(dir.file("a.log"));
  EXPECT_EQ(text.find("lost"), std::string::npos);
  EXPECT_NE(text.find("Shutting down the logger."), std::string::npos);
}

TEST(logger, starts_once_in_a_created_folder_with_the_line_pattern) {
  kavo::test::temp_dir dir;
  const std::string first = dir.file("new/folder/first.log");
  ASSERT_TRUE(start_logger(first, LogLevel::Default, false));
  // A second start reports success but changes nothing: its file is not created and its Debug
  // level does not apply, as the debug line below shows.
  EXPECT_TRUE(start_logger(dir.file("second.log"), LogLevel::Debug, false));
  log()->info("server_zmq: bound {} ({})", "ipc:///tmp/x", "ipc");
  log()->debug("not at the default level");
  // The logger is still running when the file is read, so its lines are pushed out first.
  log()->flush();
  EXPECT_FALSE(std::filesystem::exists(dir.file("second.log")));
  const std::string text = read_all(first);
  // The start of the file must match: a time with milliseconds in brackets, a number in brackets,
  // then the message with its arguments filled in.
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(^\[\d\d:\d\d:\d\d\.\d{3}\] \[\d+\] server_zmq: bound ipc:///tmp/x \(ipc\)\n)")))
      << text;
  EXPECT_EQ(text.find("not at the default level"), std::string::npos);
  shutdown_logger();
}

TEST(logger, an_unwritable_place_leaves_it_unstarted_without_throwing) {
  // Three ways to fail: a folder that cannot be created, a parent that is a device and not a
  // folder, and no path at all.
  for (const char* path : {"/proc/self/no/such.log", "/dev/null/x.log", ""}) {
    EXPECT_NO_THROW(EXPECT_FALSE(start_logger(path, LogLevel::Default, false))) << path;
    EXPECT_FALSE(is_logger_started());
  }
}

// A process that is killed (SIGKILL runs no exit handler) keeps every line it logged, at every level.
TEST(logger, a_killed_process_keeps_every_line_it_logged) {
  kavo::test::temp_dir dir;
  for (const bool console : {true, false}) {
    SCOPED_TRACE(console ? "with console output" : "file only");
    const std::string path = dir.file(console ? "console.log" : "file.log");
    // The fork comes before the logger starts, since only the calling thread survives in a child.
    // The child therefore makes its own logger, and the parent's stays unstarted for the next
    // round.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // _exit skips the exit handlers, so the child does not run the clean-up of the test program
      // it was copied from.
      if (!start_logger(path, LogLevel::Debug, console)) _exit(3);
      log()->debug("a debug line");
      log()->info("an info line");
      log()->warn("a warning");
      // No flush or shutdown comes before this, so whatever is in the file was handed over while
      // logging.
      kill(getpid(), SIGKILL);
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Death by signal shows that the child got as far as the kill. Exit status 3 would mean that
    // the logger did not start, and 4 that the process outlived the signal.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    const std::string text = read_all(path);
    for (const char* line : {"a debug line\n", "an info line\n", "a warning\n"}) {
      EXPECT_NE(text.find(line), std::string::npos) << line << " in:\n" << text;
    }
  }
}

// Standard error of this process, sent to a file while the object lives.
class stderr_to_file {
 public:
  // Flushing first sends text already buffered to the old target. The duplicate keeps that target
  // open, so that it can be put back later.
  explicit stderr_to_file(const std::string& path) {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  // The flush must come before the switch, or text still buffered for the file would go to the
  // restored target.
  ~stderr_to_file() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  // A copy would restore and close the same saved descriptor a second time.
  stderr_to_file(const stderr_to_file&) = delete;
  stderr_to_file& operator=(const stderr_to_file&) = delete;

 private:
  int saved_ = -1;
};

// A program whose settings folder cannot be written still logs: to standard error, after one line
// that says why.
TEST(logger, a_log_file_that_cannot_be_made_sends_the_log_to_stderr) {
  kavo::test::temp_dir dir;
  // A plain file with the folder's name blocks the creation of the folder even for root, which
  // permission bits would not.
  std::ofstream(dir.file("KavoDisplay")) << "a file where the folder should be";
  const std::string path = dir.file("KavoDisplay/kavo_display.log");
  {
    stderr_to_file captured(dir.file("stderr.txt"));
    // The result tells whether the file is in use, not whether logging works: it is false here,
    // yet the logger has started.
    EXPECT_FALSE(start_logger_or_stderr(path, LogLevel::Default));
    EXPECT_TRUE(is_logger_started());
    log()->info("a line after the start");
    log()->error("an error after the start");
    shutdown_logger();
  }
  const std::string text = read_all(dir.file("stderr.txt"));
  const std::string why = "start_logger: cannot log to " + path + ": ";
  ASSERT_NE(text.find(why), std::string::npos) << text;
  // The first and the last match are at the same place, so the reason occurs exactly once.
  EXPECT_EQ(text.find(why), text.rfind(why)) << "one line says why:\n" << text;
  EXPECT_NE(text.find("the log goes to standard error\n"), std::string::npos) << text;
  EXPECT_LT(text.find(why), text.find("a line after the start")) << text;
  EXPECT_NE(text.find("an error after the start\n"), std::string::npos) << text;
  // The blocking file must not have been replaced by a folder.
  EXPECT_FALSE(std::filesystem::is_directory(dir.file("KavoDisplay")));

  // Where the file can be made, it is used, and nothing goes to standard error.
  kavo::test::temp_dir writable;
  {
    stderr_to_file captured(writable.file("stderr.txt"));
    EXPECT_TRUE(start_logger_or_stderr(writable.file("data/kavo_display.log"), LogLevel::Default));
    log()->info("a line in the file");
    shutdown_logger();
  }
  EXPECT_EQ(read_all(writable.file("stderr.txt")), "");
  EXPECT_NE(read_all(writable.file("data/kavo_display.log")).find("a line in the file\n"), std::string::npos);
}

// Of ten equal lines the first is written and nine are held back. The next different line brings
// out the count, which must stand before that line.
TEST(logger, console_output_suppresses_repeats_within_five_seconds) {
  kavo::test::temp_dir dir;
  ASSERT_TRUE(start_logger(dir.file("console.log"), LogLevel::Default));
  for (int i = 0; i < 10; ++i) log()->info("same message");
  log()->info("different message");
  shutdown_logger();
  const std::string text = read_all(dir.file("console.log"));
  size_t repeats = 0;
  for (size_t at = text.find("same message"); at != std::string::npos; at = text.find("same message", at + 1)) ++repeats;
  EXPECT_EQ(repeats, 1u);
  EXPECT_NE(text.find("Skipped 9 duplicate messages"), std::string::npos) << text;
  EXPECT_LT(text.find("Skipped 9"), text.find("different message"));
}

TEST(logger, levels_have_names_and_descriptions) {
  struct row {
    int value;
    const char* name;
    const char* desc;
  };
  for (const row& r : {row{0, "Default", "Default"}, row{1, "Debug", "Debug"}, row{2, "Trace", "Trace"},
                       row{3, "", "Unknown"}, row{-1, "", "Unknown"}}) {
    const auto level = static_cast<LogLevel>(r.value);
    // An empty name marks the rows whose value is outside the enumeration, here 3 and -1.
    EXPECT_EQ(LogLevel_is_valid(level), *r.name != '\0');
    EXPECT_STREQ(LogLevel_to_str(level), r.name);
    EXPECT_STREQ(LogLevel_desc(level), r.desc);
  }
  LogLevel out = LogLevel::Default;
  EXPECT_TRUE(LogLevel_from_str("Trace", out));
  EXPECT_EQ(out, LogLevel::Trace);
  // Names are matched with their case. A failed lookup leaves the output as it was, so it still
  // holds Trace.
  EXPECT_FALSE(LogLevel_from_str("debug", out));
  EXPECT_EQ(out, LogLevel::Trace);
}

// The two texts choose the form. An empty expression means unreachable code, and a null message
// leaves out the part after the dash.
TEST(logger, assertion_reports_have_four_forms) {
  kavo::test::temp_dir dir;
  ASSERT_TRUE(start_logger(dir.file("assert.log"), LogLevel::Default, false));
  const debug_assert::source_location where{"lut.cpp", 42};
  KavoModule::handle(where, "size > 1", "lattice too small");
  KavoModule::handle(where, "size > 1", nullptr);
  KavoModule::handle(where, "", "bad state");
  KavoModule::handle(where, "", nullptr);
  shutdown_logger();
  const std::string text = read_all(dir.file("assert.log"));
  for (const char* line : {"[debug assert] lut.cpp:42: Assertion 'size > 1' failed - lattice too small.\n",
                           "[debug assert] lut.cpp:42: Assertion 'size > 1' failed.\n",
                           "[debug assert] lut.cpp:42: Unreachable code reached - bad state.\n",
                           "[debug assert] lut.cpp:42: Unreachable code reached.\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST(logger, a_log_only_check_reports_a_false_condition_and_gives_it_back) {
  kavo::test::temp_dir dir;
  ASSERT_TRUE(start_logger(dir.file("check.log"), LogLevel::Default, false));
  EXPECT_TRUE(KAVO_LOG_UNLESS(1 + 1 == 2, "arithmetic"));
  // This must stay directly above the failing check, since the report is expected to carry that
  // line's number.
  const int line = __LINE__ + 1;
  EXPECT_FALSE(KAVO_LOG_UNLESS(1 + 1 == 3, "arithmetic"));
  shutdown_logger();
  const std::string text = read_all(dir.file("check.log"));
  EXPECT_EQ(text.find("Assertion '1 + 1 == 2'"), std::string::npos) << text;
  const std::string expected = ":" + std::to_string(line) + ": Assertion '1 + 1 == 3' failed - arithmetic.\n";
  // The match begins at the file name, so the folder the compiler was given does not matter.
  EXPECT_NE(text.find("logger_test.cpp" + expected), std::string::npos) << text;
}

TEST(logger_death, an_aborting_check_logs_and_ends_the_process) {
  // The statement runs in a child process, so the abort does not end the test run. The empty
  // pattern matches any output.
  EXPECT_DEATH(KAVO_ABORT_UNLESS(1 + 1 == 3, "arithmetic"), "");
  EXPECT_DEATH(KAVO_ABORT_UNREACHABLE("state"), "");
}
}  // namespace
