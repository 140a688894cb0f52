/*
 * Feeds short texts to the JSON reader and checks the type, the value and, in most cases, the
 * exact text written to standard error. The helper load() runs one parse with standard error
 * captured and returns both results together, so a case can show that a bad text still gives a
 * usable value plus a message. Later tests work on the value itself: growing by index, changing
 * type, copying and moving. A payload member is read after the type has been checked, because the
 * type tells which member of the value holds the data.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/json/json.h"

namespace kavo::core::json {
namespace {

using Class = JSON::Class;

struct loaded {
  JSON value;
  std::string errors;
};

// The capture must begin before the parse and end after it. A parse that throws would skip the
// closing call and leave the capture open, so texts that throw are not passed through here.
loaded load(const std::string& text) {
  testing::internal::CaptureStderr();
  JSON value = JSON::Load(text);
  return {std::move(value), testing::internal::GetCapturedStderr()};
}

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1.
int line_count(const std::string& s) {
  int lines = 0;
  for (const char c : s) lines += c == '\n';
  return lines;
}

// A decimal point or an exponent makes the number a Float even when its value is whole: "1.5e2 "
// is Float 150 and "3.0 " is Float 3, while "123 " is Integer. Each text ends in a space, a comma
// or a bracket, because a number is accepted only with a delimiter behind it.
TEST(json_reader, numbers_follow_the_mantissa_and_exponent_rule) {
  struct row {
    const char* text;
    Class type;
    double value;
  } rows[] = {
      {"123 ", Class::Integer, 123},  {"-7,", Class::Integer, -7},    {"1.5e2 ", Class::Float, 150},
      {"2e-2 ", Class::Float, 0.02},  {"2e+2 ", Class::Float, 200},   {"2E2 ", Class::Float, 200},
      {"3.0 ", Class::Float, 3.0},    {"-0.25]", Class::Float, -0.25},
  };
  for (const row& r : rows) {
    const loaded l = load(r.text);
    ASSERT_EQ(l.value.type, r.type) << r.text;
    // Integers and floats are held in different members, so the type picks the one to read. The
    // integer is widened so that one comparison serves both.
    const double got = r.type == Class::Integer ? static_cast<double>(l.value.value.integer) : l.value.value.number_float;
    EXPECT_DOUBLE_EQ(got, r.value) << r.text;
    EXPECT_EQ(l.errors, "") << r.text;
  }
}

TEST(json_reader, a_number_needs_a_delimiter_after_it) {
  const loaded bare = load("123");
  EXPECT_EQ(bare.value.type, Class::Null);
  // The message holds a NUL character, the one found at the end of the text. The length of 40 is
  // passed because a plain literal would be cut at that NUL.
  EXPECT_EQ(bare.errors, std::string("ERROR: Number: unexpected character '\0'\n", 40));
  // A wrong character after exponent digits gives a message of its own, but the same Null
  // fallback.
  const loaded exponent = load("1e5x");
  EXPECT_EQ(exponent.value.type, Class::Null);
  EXPECT_EQ(exponent.errors, "ERROR: Number: Expected a number for exponent, found 'x'\n");
}

// These texts do have a delimiter, so they reach the numeric conversion, which throws on them. The
// same "1e" without the trailing space gives Null and a message instead.
TEST(json_reader, conversions_that_refuse_the_number_throw) {
  testing::internal::CaptureStderr();
  EXPECT_THROW(JSON::Load("- "), std::invalid_argument);
  EXPECT_THROW(JSON::Load("1e "), std::invalid_argument);
  // Twenty nines are about 1e20, beyond the largest 64-bit integer, so this is a range error and
  // not a malformed number.
  EXPECT_THROW(JSON::Load("99999999999999999999 "), std::out_of_range);
  // Ends the capture and drops its text. Google Test allows one standard error capture at a time,
  // so leaving it open would break the next one in this process.
  testing::internal::GetCapturedStderr();
}

TEST(json_reader, arrays_and_objects) {
  // A comma commits the reader to another element. It meets ']' where a value should start,
  // reports it, stores a Null and then still closes the array, which gives two elements.
  const loaded trailing_comma = load("[1,]");
  ASSERT_EQ(trailing_comma.value.type, Class::Array);
  ASSERT_EQ(trailing_comma.value.value.list->size(), 2u);
  EXPECT_EQ((*trailing_comma.value.value.list)[0].value.integer, 1);
  EXPECT_EQ((*trailing_comma.value.value.list)[1].type, Class::Null);
  EXPECT_EQ(trailing_comma.errors, "ERROR: Parse: Unknown starting character ']'\n");

  // In an object the '}' after the comma is tried as a key and then as a colon, hence two
  // messages. No member is stored for it, so the size stays 1, unlike the array above.
  const loaded object_comma = load("{\"a\":1,}");
  ASSERT_EQ(object_comma.value.type, Class::Object);
  ASSERT_EQ(object_comma.value.value.object->size(), 1u);
  EXPECT_EQ(object_comma.value.value.object->at("a").value.integer, 1);
  EXPECT_EQ(object_comma.errors,
            "ERROR: Parse: Unknown starting character '}'\nError: Object: Expected colon, found '}'\n");

  const loaded ordered = load("{\"b\": true, \"a\": false, \"b\": null}");
  ASSERT_EQ(ordered.value.type, Class::Object);
  const auto& members = *ordered.value.value.object;
  ASSERT_EQ(members.size(), 2u);
  // Members are ordered by key and not by their place in the text: "a" comes first although "b"
  // was read first.
  EXPECT_EQ(members.begin()->first, "a");
  EXPECT_EQ(members.begin()->second.type, Class::Boolean);
  EXPECT_EQ(members.rbegin()->second.type, Class::Null);  // the later duplicate replaces the earlier

  // The ';' does not delimit a number, so the 1 is refused. The array then finds the same ';'
  // where a separator should be and stops, keeping its type but no elements.
  const loaded bad_separator = load("[1;2]");
  ASSERT_EQ(bad_separator.value.type, Class::Array);
  EXPECT_TRUE(bad_separator.value.value.list->empty());
  EXPECT_EQ(bad_separator.errors, "ERROR: Number: unexpected character ';'\nERROR: Array: Expected ',' or ']', found ';'\n");
}

TEST(json_reader, strings_keep_unicode_escapes_and_resolve_the_others) {
  const loaded unicode = load("\"a\\u00e9b\"");
  ASSERT_EQ(unicode.value.type, Class::String);
  EXPECT_EQ(*unicode.value.value.string, "a\\u00e9b");
  // The escape stays as its six characters, so with the two letters the length is 8.
  EXPECT_EQ(unicode.value.value.string->size(), 8u);

  // The raw literal passes the backslashes to the reader untouched. Known escapes become one
  // character each, while the unknown \q yields a lone backslash and its letter is dropped.
  const loaded escapes = load(R"("\"\/\\\b\f\n\r\t\q")");
  ASSERT_EQ(escapes.value.type, Class::String);
  EXPECT_EQ(*escapes.value.value.string, "\"/\\\b\f\n\r\t\\");

  // One bad hex digit empties the whole string instead of keeping the part before it; the type is
  // still String.
  const loaded bad_hex = load("\"\\u12G4\"");
  ASSERT_EQ(bad_hex.value.type, Class::String);
  EXPECT_EQ(*bad_hex.value.value.string, "");
  EXPECT_EQ(bad_hex.errors, "ERROR: String: Expected hex character in unicode escape, found 'G'\n");

  const loaded key = load("{\"q\\\"t\\t\": 1}");
  ASSERT_EQ(key.value.type, Class::Object);
  EXPECT_EQ(key.value.value.object->begin()->first, "q\\\"t\\t");  // keys are stored escaped
}

// Unlike a number, a word needs no delimiter and may end the text. A word cut short gives Null,
// and the message quotes what was found.
TEST(json_reader, words) {
  struct row {
    const char* text;
    Class type;
    bool boolean;
    const char* errors;
  } rows[] = {
      {"true", Class::Boolean, true, ""},
      {"false", Class::Boolean, false, ""},
      {"null", Class::Null, false, ""},
      {"tru", Class::Null, false, "ERROR: Bool: Expected 'true' or 'false', found 'tru'\n"},
      {"fals", Class::Null, false, "ERROR: Bool: Expected 'true' or 'false', found 'fals'\n"},
      {"nul", Class::Null, false, "ERROR: Null: Expected 'null', found 'nul'\n"},
  };
  for (const row& r : rows) {
    const loaded l = load(r.text);
    EXPECT_EQ(l.value.type, r.type) << r.text;
    if (r.type == Class::Boolean) {
      EXPECT_EQ(l.value.value.boolean, r.boolean) << r.text;
    }
    EXPECT_EQ(l.errors, r.errors) << r.text;
  }
}

// Each of these stops inside a token; the reader must neither look past the end nor hang.
TEST(json_reader, text_that_ends_inside_a_value_gives_its_fallback) {
  // The fallback depends on what was opened: a string or container keeps its type, while a number
  // or blank text becomes Null.
  struct row {
    const char* text;
    Class type;
  } rows[] = {
      {"\"abc", Class::String}, {"\"abc\\", Class::String}, {"\"\\u12", Class::String}, {"[", Class::Array},
      {"[1, 2", Class::Array},  {"[\"a\"", Class::Array},   {"{", Class::Object},      {"{\"a\"", Class::Object},
      {"{\"a\":", Class::Object}, {"{\"a\":1", Class::Object}, {"1e", Class::Null},    {"1e-", Class::Null},
      {"-", Class::Null},       {"", Class::Null},          {"   ", Class::Null},
  };
  for (const row& r : rows) {
    const loaded l = load(std::string(r.text));
    EXPECT_EQ(l.value.type, r.type) << r.text;
    EXPECT_GE(line_count(l.errors), 1) << r.text;
    // Characters read before the cut are discarded: "abc without its closing quote gives an empty
    // string.
    if (r.type == Class::String) {
      EXPECT_EQ(*l.value.value.string, "") << r.text;
    }
  }
}

TEST(json_reader, nesting_is_limited_to_512_levels) {
  const std::string at_limit = std::string(512, '[') + std::string(512, ']');
  const loaded ok = load(at_limit);
  ASSERT_EQ(ok.value.type, Class::Array);
  EXPECT_EQ(ok.errors, "");

  // One level too many, a very long run that is never closed, and a mix of both container kinds.
  for (const std::string& deep : {std::string(513, '[') + std::string(513, ']'), std::string(100000, '['),
                                  std::string(300, '{') + std::string(100000, '[')}) {
    const loaded refused = load(deep);
    EXPECT_EQ(refused.value.type, Class::Null);
    // One line in total: the refusal must not be reported again by each of the enclosing levels as
    // they unwind. The shortened text keeps a failure readable.
    EXPECT_EQ(line_count(refused.errors), 1) << refused.errors.substr(0, 200);
    EXPECT_NE(refused.errors.find("Nesting deeper than 512 levels"), std::string::npos);
  }
}

TEST(json_value, to_string_escapes_only_strings) {
  // Loading resolves the escapes and ToString puts them back, so the expected text equals the
  // input without its outer quotes.
  JSON text = JSON::Load("\"say \\\"hi\\\"\\tnow\\\\\"");
  bool ok = false;
  EXPECT_EQ(text.ToString(ok), "say \\\"hi\\\"\\tnow\\\\");
  EXPECT_TRUE(ok);
  JSON number;
  number.SetType(Class::Integer);
  EXPECT_EQ(number.ToString(ok), "");
  EXPECT_FALSE(ok);
}

TEST(json_value, index_grows_an_array_with_nulls) {
  JSON value;
  // Indexing a Null value turns it into an array, and index 3 grows it to four elements.
  JSON& fourth = value[3];
  fourth.SetType(Class::Boolean);
  ASSERT_EQ(value.type, Class::Array);
  ASSERT_EQ(value.value.list->size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ((*value.value.list)[static_cast<size_t>(i)].type, Class::Null);
  // An index inside the array must not change its size.
  value[1];
  EXPECT_EQ(value.value.list->size(), 4u);
}

TEST(json_value, set_type_gives_the_empty_form) {
  JSON value = JSON::Load("[1, 2]");
  value.SetType(Class::Array);
  EXPECT_EQ(value.value.list->size(), 2u);  // already an array: unchanged
  // Null comes last, so the check after the loop sees the payload of a value that went through the
  // other types and was cleared.
  for (const Class type : {Class::Object, Class::String, Class::Boolean, Class::Float, Class::Integer, Class::Null}) {
    value.SetType(type);
    EXPECT_EQ(value.type, type);
  }
  EXPECT_EQ(value.value.integer, 0);
}

TEST(json_value, copies_are_deep_and_moves_leave_null) {
  JSON original = JSON::Load("{\"list\": [1, \"two\", {\"three\": 3.5}]}");
  JSON copy = original;
  (*copy.value.object)["list"][0].value.integer = 99;
  // A shallow copy would share the nested list, and the 99 written through the copy would show up
  // here.
  EXPECT_EQ((*original.value.object)["list"][0].value.integer, 1);

  copy = copy;  // self-assignment keeps the value
  EXPECT_EQ((*copy.value.object)["list"][0].value.integer, 99);

  JSON element = (*original.value.object)["list"];
  // The source lives inside the tree that the assignment replaces. Its contents must be taken
  // before the old tree is freed, or the copy would read released memory.
  original = (*original.value.object)["list"][2];  // assigning a value from inside itself
  ASSERT_EQ(original.type, Class::Object);
  EXPECT_DOUBLE_EQ(original.value.object->at("three").value.number_float, 3.5);

  JSON moved = std::move(element);
  EXPECT_EQ(element.type, Class::Null);  // NOLINT(bugprone-use-after-move): the moved-from state is defined
  ASSERT_EQ(moved.type, Class::Array);
  EXPECT_EQ(moved.value.list->size(), 3u);
  // The same hazard for a move: the source is an element of the list that the target owns.
  moved = std::move((*moved.value.list)[1]);
  ASSERT_EQ(moved.type, Class::String);
  EXPECT_EQ(*moved.value.string, "two");
}

}  // namespace
}  // namespace kavo::core::json
