// The bundle's binary keeps to itself in a host's process: it exports the two OpenFX entry points and
// nothing else, and it does not depend on the spdlog or fmt a host may have loaded in another version.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "tests/ofx_fixture/plugin_fixture.h"

namespace {

std::string binary() { return kavo::test::bundle_path() + "/Contents/Linux-x86-64/KavoDisplayConnect.ofx"; }

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char chunk[4096];
    while (std::fgets(chunk, sizeof(chunk), pipe) != nullptr) out += chunk;
    pclose(pipe);
  }
  return out;
}

TEST(bundle_binary, exports_only_the_two_entry_points) {
  ASSERT_TRUE(std::filesystem::exists(binary())) << binary();
  std::istringstream lines(run("nm -D --defined-only '" + binary() + "'"));
  std::set<std::string> exported;
  for (std::string line; std::getline(lines, line);) exported.insert(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(exported, (std::set<std::string>{"OfxGetNumberOfPlugins", "OfxGetPlugin"}));
}

TEST(bundle_binary, carries_its_own_logging_and_formatting) {
  const std::string needed = run("readelf -d '" + binary() + "'");
  ASSERT_NE(needed.find("NEEDED"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("libspdlog"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("libfmt"), std::string::npos) << needed;
  EXPECT_TRUE(std::filesystem::exists(kavo::test::bundle_path() + "/Contents/Resources/version.txt"));
}

}  // namespace
