/*
 * Checks how byte counts are turned into text, including the returned length, and that the memory
 * report uses that form.
 */
#include "system/info/system_info.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using kavo::system::info::human_size;

TEST(system_info, human_size_picks_the_unit_at_its_boundaries) {
  struct row {
    unsigned long long bytes;
    const char* text;
  };
  // 1024 still reads as bytes and 1025 as KB, yet exactly 1ull << 30 already reads as GB.
  // 1,572,864 / 1,048,576 gives 1.50.
  const row rows[] = {
      {0, "0.00 B"},
      {1024, "1024.00 B"},
      {1025, "1.00 KB"},
      {1'572'864, "1.50 MB"},
      {1ull << 30, "1.00 GB"},
      {3ull << 40, "3.00 TB"},
  };
  for (const auto& r : rows) {
    char buf[32];
    EXPECT_EQ(human_size(r.bytes, buf, sizeof buf), static_cast<int>(std::string(r.text).size()));
    EXPECT_STREQ(buf, r.text) << r.bytes;
  }
}

TEST(system_info, memory_is_written_as_a_human_size) {
  const std::string text = kavo::system::info::memory();
  EXPECT_NE(text.find(" GB"), std::string::npos) << text;
}

}  // namespace
