// Outside text in a log line stays on that line: control characters become escapes, and a backslash is
// doubled so that an escape's letters the text held are told from a character it held.
#include <gtest/gtest.h>

#include <string>

#include "core/log/log_text.h"

namespace {

using namespace std::string_literals;

TEST(log_text, control_characters_and_backslashes_are_escaped_and_everything_else_passes) {
  const struct {
    const char* name;
    std::string text;
    const char* shown;
  } rows[] = {
      {"plain", "kavodisplay://quit", "kavodisplay://quit"},
      {"a forged line", "kavodisplay://a\n[2026-12-17 10:00:00.000] [info] forged", "kavodisplay://a\\n[2026-12-17 10:00:00.000] [info] forged"},
      {"carriage return and tab", "a\rb\tc", "a\\rb\\tc"},
      {"terminal escape", "\x1b[2Jcleared", "\\e[2Jcleared"},
      {"NUL and other controls", "a\0b\x01\x1f\x7f"s, "a\\x00b\\x01\\x1f\\x7f"},
      {"a backslash and the letters of an escape", "C:\\new \\n", "C:\\\\new \\\\n"},
      {"UTF-8 and bytes above 0x7f", "Kraków \xe5\x9c\x96 \xff", "Kraków \xe5\x9c\x96 \xff"},
      {"empty", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(kavo::core::log_text(row.text), row.shown);
  }
}

}  // namespace
