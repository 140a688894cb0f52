#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/desktop/desktop_launch.h"
#include "core/desktop/xdg_open.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace kavo::core::utils;

// Puts a stub xdg-open first on PATH; each run appends its argument count and arguments to a record.
class desktop_launch : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string stub = dir.file("xdg-open");
    {
      std::ofstream out(stub);
      out << "#!/bin/sh\n"
          << "record='" << dir.file("record") << "'\n"
          << "printf 'argc=%s\\n' \"$#\" >> \"$record\"\n"
          << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$record\"; done\n";
    }
    ASSERT_EQ(chmod(stub.c_str(), 0700), 0);
    const char* path = std::getenv("PATH");
    saved_path = path ? path : "";
    setenv("PATH", (dir.path() + ":" + saved_path).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", saved_path.c_str(), 1); }

  std::vector<std::string> record() const {
    std::ifstream in(dir.file("record"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  kavo::test::temp_dir dir;
  std::string saved_path;
};

TEST_F(desktop_launch, requests_reach_xdg_open_as_one_argument_each) {
  open_url("https://example.org/a b?x=1;rm -rf $HOME");
  send_email("me+1@x.org", "Report", "a b");
  open_folder("/tmp/some folder");
  EXPECT_EQ(record(), (std::vector<std::string>{
                          "argc=1", "https://example.org/a b?x=1;rm -rf $HOME",
                          "argc=1", "mailto:me%2B1@x.org?subject=Report&body=a%20b",
                          "argc=1", "file:///tmp/some%20folder",
                      }));
}

TEST_F(desktop_launch, text_that_looks_like_an_option_never_reaches_xdg_open) {
  open_url("--manual");
  open_url("-x");
  open_url("");
  EXPECT_FALSE(run_xdg_open("-h"));
  EXPECT_TRUE(record().empty());
  // A path that starts with "-" is sent as a file:// URL, which cannot be an option.
  open_folder("-dash");
  const auto lines = record();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("file:///", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("/-dash"), std::string::npos) << lines[1];
}

TEST_F(desktop_launch, reveal_opens_the_folder_of_a_file_and_a_folder_itself) {
  { std::ofstream(dir.file("a.cube")) << "x"; }
  reveal_in_file_manager(dir.file("a.cube"));
  reveal_in_file_manager(dir.path());
  reveal_in_file_manager(dir.file("missing"));
  const std::string folder_url = "file://" + dir.path();
  EXPECT_EQ(record(), (std::vector<std::string>{"argc=1", folder_url, "argc=1", folder_url, "argc=1",
                                                folder_url + "/missing"}));
}

TEST_F(desktop_launch, a_missing_or_failing_xdg_open_is_reported_as_false) {
  EXPECT_TRUE(run_xdg_open("https://example.org"));
  { std::ofstream(dir.file("xdg-open")) << "#!/bin/sh\nexit 3\n"; }
  EXPECT_FALSE(run_xdg_open("https://example.org"));
  setenv("PATH", dir.file("nothing_here").c_str(), 1);
  EXPECT_FALSE(run_xdg_open("https://example.org"));
}

}  // namespace
