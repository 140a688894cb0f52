/*
 * Pins the edge cases of the text helpers, mostly through tables of input and expected output:
 * empty fields and patterns, size limits, broken UTF-8, number ranges and missing files.
 * Conversions that have an inverse are checked by going there and back. The two base64 codecs are
 * compared with each other and then with known texts, since two codecs could agree on a wrong
 * result.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/strings/base64.h"
#include "core/strings/string_utils.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace kavo::core;
using namespace kavo::core::string_utils;
using strings = std::vector<std::string>;

TEST(string_utils, split_keeps_empty_fields) {
  struct row {
    const char* text;
    const char* separator;
    strings fields;
  };
  const row table[] = {
      {"", ":", {}},
      {"a:b", ":", {"a", "b"}},
      {"a::b", ":", {"a", "", "b"}},
      {"a:", ":", {"a", ""}},
      {":a", ":", {"", "a"}},
      {"a-b--c", "--", {"a-b", "c"}},
      {"abc", "--", {"abc"}},
  };
  // Empty text gives no fields at all, whereas a separator at either end gives an empty field
  // there. A longer separator matches as a whole, so the single dash in "a-b--c" stays.
  for (const auto& r : table) EXPECT_EQ(split(r.text, r.separator), r.fields) << r.text << " / " << r.separator;
  EXPECT_EQ(join({"a", "", "b"}, ", "), "a, , b");
  EXPECT_EQ(join({}, ","), "");
}

TEST(string_utils, comparisons_and_replacements) {
  EXPECT_TRUE(starts_with("abc", ""));
  EXPECT_FALSE(ends_with("c", "abc"));
  EXPECT_TRUE(ends_with("file.cube", ".cube"));
  EXPECT_TRUE(contains("abc", ""));
  // Matches do not overlap: "aaaa" holds two of "aa", not three.
  EXPECT_EQ(replace_all_copy("aaaa", "aa", "b"), "bb");
  EXPECT_EQ(replace_all_copy("abc", "", "x"), "abc");
  // The bounded form: a result of exactly the limit is made; one byte more leaves the text as it was.
  const struct {
    const char* text;
    size_t limit;
    bool made;
    const char* after;
  } bounded[] = {
      {"a-a-a", 8, true, "xx-xx-xx"},
      {"a-a-a", 7, false, "a-a-a"},
      {"a-a-b", 7, true, "xx-xx-b"},
      {"abcdefgh", 7, false, "abcdefgh"},  // too long before any replacement
  };
  // Each replacement adds one byte, so "a-a-a" grows from 5 to 8 and "a-a-b" from 5 to 7. At a
  // limit of 7 the first must be left whole, not half replaced.
  for (const auto& c : bounded) {
    kavo::fbstring text = c.text;
    EXPECT_EQ(replace_all_within(text, "a", "xx", c.limit), c.made) << c.text << " within " << c.limit;
    EXPECT_EQ(text, c.after) << c.text << " within " << c.limit;
  }
  EXPECT_EQ(escape_quotes("it's 'x'"), "it''s ''x''");
  EXPECT_EQ(to_lower("ÄbC.CUBE"), "Äbc.cube") << "multi-byte characters pass through";
  EXPECT_EQ(to_upper("abc"), "ABC");
}

TEST(string_utils, byte_strings_round_trip) {
  for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{0, 255, 10, 33}}) {
    EXPECT_EQ(str2bytes(bytes2str(bytes)), bytes);
  }
  // An empty result has two meanings: the text of an empty vector, or a pair that does not decode.
  // A single character throws instead.
  EXPECT_TRUE(str2bytes("xy").empty());
  EXPECT_THROW(str2bytes("x"), std::length_error);
}

TEST(string_utils, wide_conversion_and_invalid_utf8) {
  EXPECT_EQ(wide_to_string(string_to_wide("Łódź 色")), "Łódź 色");
  EXPECT_EQ(string_to_wide("Ł").size(), 1u);
  // 0xC3 opens a two-byte character whose second byte never comes.
  EXPECT_ANY_THROW(string_to_wide("\xC3"));
}

TEST(string_utils, integers_and_mail_addresses) {
  // The accepted range is that of a 32-bit signed integer, both ends included.
  for (const char* yes : {"0", "-12", "2147483647", "-2147483648"}) EXPECT_TRUE(is_integer(yes)) << yes;
  for (const char* no : {"", "+1", " 1", "1.0", "2147483648", "12a"}) EXPECT_FALSE(is_integer(no)) << no;
  EXPECT_TRUE(is_email_valid("colourist@example.org"));
  EXPECT_FALSE(is_email_valid("colourist@example"));
  EXPECT_FALSE(is_email_valid(nullptr));
}

TEST(string_utils, files_load_and_save) {
  kavo::test::temp_dir dir;
  // The explicit length keeps the zero byte and what follows it; a plain literal would end after
  // "a".
  EXPECT_TRUE(save_file(std::string("a\0b", 3), dir.file("f")));
  EXPECT_EQ(load_file(dir.file("f")), std::string("a\0b", 3));
  EXPECT_FALSE(save_file("x", dir.file("missing/f")));
  // A missing file reads as empty text, so the result alone does not tell it from an empty file.
  EXPECT_EQ(load_file(dir.file("missing")), "");
}

TEST(string_utils, random_strings_from_many_threads) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  // The results are sized beforehand and each thread writes its own element, so no lock is needed.
  // The index is captured by value because the loop goes on changing it.
  for (size_t t = 0; t < results.size(); ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) results[t] = random_string(16);
    });
  for (auto& t : threads) t.join();
  std::set<std::string> distinct(results.begin(), results.end());
  // Threads that shared a seed could end on equal strings; a chance match among 16 alphanumeric
  // characters is negligible.
  EXPECT_EQ(distinct.size(), results.size());
  for (const auto& s : results) {
    ASSERT_EQ(s.size(), 16u);
    for (char c : s) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)));
  }
}

TEST(base64, both_codecs_agree_and_pad) {
  const std::string inputs[] = {"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)};
  for (const auto& in : inputs) {
    const auto* data = reinterpret_cast<const uint8_t*>(in.data());
    const auto text = base64::encode(data, in.size());
    EXPECT_EQ(text, base64::encode_old(data, in.size())) << in;
    // Each started group of three bytes takes four characters: 3 bytes give 4, and 4 bytes give (4
    // + 2) / 3 * 4 = 8.
    EXPECT_EQ(text.size(), (in.size() + 2) / 3 * 4);
    EXPECT_EQ(base64::decode(text), std::vector<uint8_t>(in.begin(), in.end()));
    EXPECT_EQ(base64::decode_old(text), std::vector<uint8_t>(in.begin(), in.end()));
  }
  EXPECT_EQ(base64::encode(reinterpret_cast<const uint8_t*>("ab"), 2), "YWI=");
  EXPECT_EQ(base64::encode(reinterpret_cast<const uint8_t*>("a"), 1), "YQ==");
}

TEST(base64, invalid_text_gives_nothing) {
  // One bad character voids the whole text: "YWJj" alone is valid, but the "!" after it leaves
  // nothing.
  for (const char* bad : {"Y", "@@@@", "YW*=", "YWJj!"}) EXPECT_TRUE(base64::decode(bad).empty()) << bad;
  // The older decoder stops at the padding and keeps the bytes before it, so the two differ on
  // such input.
  EXPECT_EQ(base64::decode_old("YWI=garbage"), (std::vector<uint8_t>{'a', 'b'}));
}
}  // namespace
