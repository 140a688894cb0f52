/*
 * Checks path functions that work on text alone: splitting a path, changing its extension and
 * joining parts. Each test runs a table of inputs and expected results, so a new rule is added as
 * a row. No file is created, and the paths need not exist.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/fs/path_parts.h"

namespace {
using namespace kavo;

// The op text only labels a failure; fn is what runs, so the two must be kept in step in each row.
struct decomposition_case {
  const char* op;
  std::function<fbstring(const fbstring&)> fn;
  fbstring input;
  fbstring expected;
};

// A trailing slash counts as a last part named ".": "/a/b/" splits into "/a/b" and ".". A leading
// dot starts an extension, so ".hidden" is all extension with an empty stem, while "." and ".."
// have none.
TEST(fs_path_parts, decomposition_keeps_the_classic_rules) {
  const std::vector<decomposition_case> cases = {
      {"filename", fs::filename, "/a/b.cube", "b.cube"},
      {"filename", fs::filename, "/a/b/", "."},
      {"filename", fs::filename, "/", "/"},
      {"filename", fs::filename, "", ""},
      {"filename", fs::filename, "plain", "plain"},
      {"parent_path", fs::parent_path, "/a/b", "/a"},
      {"parent_path", fs::parent_path, "/a/b/", "/a/b"},
      {"parent_path", fs::parent_path, "/a", "/"},
      {"parent_path", fs::parent_path, "a//b", "a"},
      {"parent_path", fs::parent_path, "plain", ""},
      {"parent_path", fs::parent_path, "/", ""},
      {"extension", fs::extension, ".hidden", ".hidden"},
      {"extension", fs::extension, "a.tar.gz", ".gz"},
      {"extension", fs::extension, "name.", "."},
      {"extension", fs::extension, "/x/noext", ""},
      {"extension", fs::extension, ".", ""},
      {"extension", fs::extension, "..", ""},
      {"stem", fs::stem, "a.tar.gz", "a.tar"},
      {"stem", fs::stem, ".hidden", ""},
      {"stem", fs::stem, "/luts/Film Look.v2.cube", "Film Look.v2"},
      {"stem", fs::stem, "/luts/", "."},
      {"stem", fs::stem, "..", ".."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.fn(c.input), c.expected) << c.op << "(\"" << c.input << "\")";
  }
}

TEST(fs_path_parts, change_extension_takes_the_dot_or_not) {
  const struct {
    fbstring path, ext, expected;
  } cases[] = {
      {"a/b.txt", "cube", "a/b.cube"},
      {"a/b.txt", ".cube", "a/b.cube"},
      {"a/b.txt", "", "a/b"},
      {"a/b", "cube", "a/b.cube"},
      {"a/b.tar.gz", "zip", "a/b.tar.zip"},
  };
  // Only the last extension is replaced, so "a/b.tar.gz" with "zip" keeps ".tar". An empty
  // extension removes the old one along with its dot.
  for (const auto& c : cases) {
    EXPECT_EQ(fs::change_extension(c.path, c.ext), c.expected) << c.path << " + " << c.ext;
  }
}

TEST(fs_path_parts, combine_never_drops_the_base) {
  const struct {
    fbvector<fbstring> parts;
    fbstring expected;
  } cases[] = {
      {{"a", "/b"}, "a/b"},
      {{"a/", "b"}, "a/b"},
      {{"", "b"}, "b"},
      {{"a/", "/b"}, "a//b"},
      {{"/", "b"}, "/b"},
      {{"a", ""}, "a"},
      {{"", "", "c"}, "c"},
      {{"a", "b", "c", "d"}, "a/b/c/d"},
      {{"a", "b", "c", "d", "e"}, "a/b/c/d/e"},
      {{"/r", "b", "", "d", "e", "f.cube"}, "/r/b/d/e/f.cube"},
  };
  // A slash is added only between non-empty parts that have none where they meet, and none is
  // removed: "a/" with "/b" gives "a//b".
  for (const auto& c : cases) {
    const auto& p = c.parts;
    fbstring got;
    switch (p.size()) {
      case 2: got = fs::combine(p[0], p[1]); break;
      case 3: got = fs::combine(p[0], p[1], p[2]); break;
      case 4: got = fs::combine(p[0], p[1], p[2], p[3]); break;
      case 5: got = fs::combine(p[0], p[1], p[2], p[3], p[4]); break;
      case 6: got = fs::combine(p[0], p[1], p[2], p[3], p[4], p[5]); break;
      // Without a branch here, a row of another length would compare an empty result; FAIL ends
      // the test instead.
      default: FAIL();
    }
    EXPECT_EQ(got, c.expected) << "parts: " << p.size() << " first: " << p[0];
  }
}

}  // namespace
