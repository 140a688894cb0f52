// A build whose update feed is not read over https says so when it is configured: the check the build
// runs, run alone as CMake runs it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

// What CMake prints (both streams) for a build with `address` as its feed.
std::string configure_message(const std::string& address) {
  const std::string command = std::string("'") + KAVO_CMAKE_COMMAND + "' '-DKAVO_APPCAST_URL=" + address + "' -P '" +
                              KAVO_TEST_SOURCE_DIR + "/../cmake/KavoFeedAddress.cmake' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string output;
  std::array<char, 512> buffer{};
  for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) output.append(buffer.data(), n);
  EXPECT_EQ(pclose(pipe), 0) << output;
  // CMake wraps a warning's text: each run of blanks and line breaks becomes one space.
  std::string joined;
  for (const char c : output) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank || (!joined.empty() && joined.back() != ' ')) joined += blank ? ' ' : c;
  }
  return joined;
}

TEST(feed_address, a_feed_address_that_is_not_https_is_warned_of_at_configure) {
  const struct {
    const char* address;
    bool warned;
    const char* says;
  } rows[] = {
      {"http://updates.example/kavodisplay/", true, "is not an https address"},
      {"ftp://updates.example/", true, "is not an https address"},
      {"updates.example/kavodisplay/", true, "is not an https address"},
      {"https://updates.example/kavodisplay/", false, "Update feed: https://updates.example/kavodisplay/"},
      {"HTTPS://updates.example/", false, "Update feed: HTTPS://updates.example/"},
      {"", false, "Update feed: none"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.address);
    const std::string output = configure_message(row.address);
    EXPECT_EQ(output.find("CMake Warning") != std::string::npos, row.warned) << output;
    EXPECT_NE(output.find(row.says), std::string::npos) << output;
  }
}

}  // namespace
