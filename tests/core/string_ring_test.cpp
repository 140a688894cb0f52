/*
 * Pins the limits of the formatting calls, whose returned text is borrowed from a ring of 1024
 * slots and holds at most 1023 characters.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/strings/string_ring.h"

namespace {
using namespace kavo::core::string_utils;

TEST(string_ring, slots_rotate_after_1024_calls) {
  std::set<const char*> slots;
  const char* first = string_fmt("%d", 0);
  slots.insert(first);
  for (int i = 1; i < 1024; ++i) slots.insert(string_fmt("%d", i));
  EXPECT_EQ(slots.size(), 1024u);
  // Call 1025 lands on the slot of call 1 and overwrites its text.
  EXPECT_EQ(string_fmt("%s", "again"), first);
}

TEST(string_ring, long_output_is_cut_to_1023_characters) {
  const std::string long_text(2000, 'x');
  EXPECT_EQ(std::string(string_fmt("%s", long_text.c_str())), long_text.substr(0, 1023));
  EXPECT_EQ(std::string(string_format_to("{}", long_text)), long_text.substr(0, 1023));
  EXPECT_STREQ(string_format_to("{}:{}", "a", 7), "a:7");
}
}  // namespace
