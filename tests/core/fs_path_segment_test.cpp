#include <gtest/gtest.h>

#include "core/fs/path_segment.h"

namespace {
using namespace kavo;

TEST(fs_path_segment, sanitize_makes_one_safe_name) {
  const struct {
    fbstring in, expected;
  } cases[] = {
      {"a:b*c?.", "a_b_c_"},
      {"...", ""},
      {".", ""},
      {"  ", ""},
      {"Nul", "Nul_"},
      {"CON", "CON_"},
      {"lpt1", "lpt1_"},
      {"com9", "com9_"},
      {"con.txt", "con.txt"},
      {"com10", "com10"},
      {"a\tb", "a_b"},
      {"x/y\\z|w\"<>", "x_y_z_w___"},
      {"caf\xc3\xa9 ", "caf\xc3\xa9"},
      {"nul. ", "nul_"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fs::sanitize_path_segment(c.in), c.expected) << '"' << c.in << '"';
}

fbstring repeated(const fbstring& piece, size_t times) {
  fbstring text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(fs_path_segment, templates_never_leave_the_base_folder) {
  const fbvector<fs::path_template_replacement> shot_take = {{"shot", "A01"}, {"take", "3"}};
  // Each replacement doubles the text: unbounded, 64 of them would never finish.
  const fbvector<fs::path_template_replacement> doubling(64, {"k", "%k%%k%"});
  const fbstring longest = repeated("a/", 2048);  // 4095 bytes once the last "/" is dropped
  const struct {
    fbstring templ, fallback;
    fbvector<fs::path_template_replacement> replacements;
    fbstring expected;
  } cases[] = {
      {"/etc/passwd", "", {}, "output"},
      {"renders/%shot%/{take}", "out", shot_take, "renders/A01/3"},
      {"../../x", "", {}, "x"},
      {"..", "", {}, "output"},
      {"C:\\tmp", "safe", {}, "safe"},
      {"~/x", "fb", {}, "fb"},
      {"\\\\server\\share", "", {}, "output"},
      {"", "", {}, "output"},
      {"", "fb/sub", {}, "fb/sub"},
      {"a\\b\\c", "", {}, "a/b/c"},
      {"%shot%", "", {{"shot", "../../etc"}}, "etc"},
      // A value inserted by one replacement is open to the next one.
      {"%a%", "", {{"a", "{b}"}, {"b", "done"}}, "done"},
      // Nothing usable in the template: the fallback is tried once, then "output".
      {"%x%", "../..", {{"x", ".."}}, "output"},
      {"%x%", "fb", {{"x", ".."}}, "fb"},
      {"a//b/./c", "", {}, "a/b/c"},
      // No result is longer than a path can be: what grows past 4096 bytes takes the fallback.
      {longest, "fb", {}, longest.substr(0, 4095)},
      {longest + "a", "fb", {}, "fb"},
      {repeated("%k%%", 100000), "fb", {{"k", "x/"}}, "fb"},
      {repeated("con/", 1000), "fb", {}, "fb"},  // 4000 bytes, 5000 once each name gains its "_"
      {"%k%", "", doubling, "output"},
      {"%k%", "%k%", doubling, "output"},
  };
  for (const auto& c : cases) {
    const fbstring result = fs::resolve_relative_path_template(c.templ, c.fallback, c.replacements);
    EXPECT_EQ(result, c.expected) << "template \"" << c.templ.substr(0, 40) << "\" fallback \"" << c.fallback << '"';
    EXPECT_LE(result.size(), 4096u);
  }
}

}  // namespace
