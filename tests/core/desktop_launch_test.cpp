#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/desktop/desktop_launch.h"
#include "core/desktop/xdg_open.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {
using namespace kavo::core::utils;
using invocation = std::vector<std::string>;  // "argc=N", then the arguments

// Puts a stub xdg-open first on PATH. Each run records its arguments in a file of its own under calls/
// (written aside and renamed, so a record is whole when it appears), then stays as long as `linger`
// says, as xdg-open does when it runs a browser in the foreground.
class desktop_launch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir.file("calls"));
    write_stub("0");
    const char* path = std::getenv("PATH");
    saved_path = path ? path : "";
    setenv("PATH", (dir.path() + ":" + saved_path).c_str(), 1);
  }
  // A lingering stub ends by itself; it holds neither the test's output nor a child slot of this process.
  void TearDown() override { setenv("PATH", saved_path.c_str(), 1); }

  void write_stub(const std::string& linger) {
    const std::string stub = dir.file("xdg-open");
    {
      std::ofstream out(stub);
      out << "#!/bin/sh\n"
          << "exec >/dev/null 2>&1\n"  // the test's output pipe is not held while the stub lingers
          << "record='" << dir.file("calls") << "/'$$\n"
          << "printf 'argc=%s\\n' \"$#\" > \"$record.part\"\n"
          << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$record.part\"; done\n"
          << "mv \"$record.part\" \"$record\"\n"
          << "exec sleep " << linger << "\n";
    }
    ASSERT_EQ(chmod(stub.c_str(), 0700), 0);
  }

  // Every recorded run, sorted: detached launches may reach the stub in any order.
  std::vector<invocation> invocations() const {
    std::vector<invocation> all;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("calls"))) {
      if (!entry.path().extension().empty()) continue;  // still being written
      std::ifstream in(entry.path());
      invocation lines;
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      all.push_back(lines);
    }
    std::sort(all.begin(), all.end());
    return all;
  }
  std::vector<invocation> wait_for_invocations(size_t count) const {
    kavo::test::wait_until([&] { return invocations().size() >= count; });
    return invocations();
  }

  kavo::test::temp_dir dir;
  std::string saved_path;
};

TEST_F(desktop_launch, requests_reach_xdg_open_as_one_argument_each) {
  open_url("https://example.org/a b?x=1;rm -rf $HOME");
  send_email("me+1@x.org", "Report", "a b");
  open_folder("/tmp/some folder");
  std::vector<invocation> expected = {
      {"argc=1", "https://example.org/a b?x=1;rm -rf $HOME"},
      {"argc=1", "mailto:me%2B1@x.org?subject=Report&body=a%20b"},
      {"argc=1", "file:///tmp/some%20folder"},
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(wait_for_invocations(3), expected);
}

TEST_F(desktop_launch, a_launch_returns_at_once_while_xdg_open_stays_and_leaves_no_child) {
  write_stub("5");
  const auto start = std::chrono::steady_clock::now();
  open_folder("/tmp/lingering folder");
  open_url("https://example.org/lingering");
  // Far below the stub's 5 s: a launch that waited for xdg-open would take at least that.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  std::vector<invocation> expected = {{"argc=1", "file:///tmp/lingering%20folder"},
                                      {"argc=1", "https://example.org/lingering"}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(wait_for_invocations(2), expected);
  // The lingering stubs are not children of this process, so none can be left as its zombie.
  int status = 0;
  errno = 0;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(desktop_launch, text_that_looks_like_an_option_never_reaches_xdg_open) {
  open_url("--manual");
  open_url("-x");
  open_url("");
  EXPECT_FALSE(run_xdg_open("-h"));
  // A path that starts with "-" is sent as a file:// URL, which cannot be an option.
  open_folder("-dash");
  const auto calls = wait_for_invocations(1);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size(), 2u);
  EXPECT_EQ(calls[0][1].rfind("file:///", 0), 0u) << calls[0][1];
  EXPECT_NE(calls[0][1].find("/-dash"), std::string::npos) << calls[0][1];
}

TEST_F(desktop_launch, reveal_opens_the_folder_of_a_file_and_a_folder_itself) {
  { std::ofstream(dir.file("a.cube")) << "x"; }
  reveal_in_file_manager(dir.file("a.cube"));
  reveal_in_file_manager(dir.path());
  reveal_in_file_manager(dir.file("missing"));
  const std::string folder_url = "file://" + dir.path();
  std::vector<invocation> expected = {
      {"argc=1", folder_url}, {"argc=1", folder_url}, {"argc=1", folder_url + "/missing"}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(wait_for_invocations(3), expected);
}

TEST_F(desktop_launch, a_launch_that_cannot_start_is_false_and_logged) {
  EXPECT_TRUE(run_xdg_open("https://example.org"));
  // Once started, what xdg-open makes of the request is not ours to know.
  { std::ofstream(dir.file("xdg-open")) << "#!/bin/sh\nexit 3\n"; }
  EXPECT_TRUE(run_xdg_open("https://example.org"));

  const struct {
    const char* name;
    const char* content;
    mode_t mode;
    const char* logged;
  } cases[] = {
      {"not a program", "neither a script nor an executable\n", 0700, "Exec format error"},
      {"not executable", "#!/bin/sh\n", 0600, "not found on PATH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    { std::ofstream(dir.file("xdg-open")) << c.content; }
    ASSERT_EQ(chmod(dir.file("xdg-open").c_str(), c.mode), 0);
    setenv("PATH", dir.path().c_str(), 1);
    kavo::test::log_capture log;
    EXPECT_FALSE(run_xdg_open("https://example.org"));
    EXPECT_EQ(log.count("utils::run_xdg_open: cannot start"), 1u) << log.text();
    EXPECT_TRUE(log.contains(c.logged)) << log.text();
  }
}

}  // namespace
