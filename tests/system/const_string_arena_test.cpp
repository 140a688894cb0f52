#include "system/memory/const_string_arena.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/log_capture.h"

namespace {
using namespace kavo::system;

TEST(const_string_arena, growing_keeps_earlier_copies) {
  kavo::test::log_capture log;
  init_const_strings(16);
  const char* first = const_string_copy("hello");
  const std::string long_text(100, 'x');
  const char* second = const_string_copy(long_text.c_str());
  const char* third = const_string_copy("after");
  EXPECT_STREQ(first, "hello");
  EXPECT_EQ(second, long_text);
  EXPECT_STREQ(third, "after");
  EXPECT_EQ(log.count("const_string_copy: ran out of buffer, reallocating (16)"), 1u);
  release_const_strings();
}

// Before init (or after release) the arena has no room at all; a copy must still succeed.
TEST(const_string_arena, copies_work_before_init) {
  release_const_strings();
  EXPECT_STREQ(const_string_copy("label"), "label");
  EXPECT_EQ(const_string_copy(nullptr), nullptr);
  release_const_strings();
}

}  // namespace
