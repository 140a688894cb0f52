// JSON::Load: a recursive-descent reader that reports each structural problem as one line on standard
// error and goes on with a fallback value. Every look at the text goes through `peek`, which reads the
// end of the text as NUL (a character no token starts with), so no scan can run past the end.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/json/json.h"

namespace kavo::core::json {
namespace {

// The state one Load call shares among the parse functions. Each of them starts with `pos` on the
// first character of its value and, on success, leaves it just past the last one. `text` is a
// reference, so the string must outlive the reader.
struct reader {
  const std::string& text;
  size_t pos = 0;
  // Arrays and objects open right now: raised by enter_level, lowered again in parse_next.
  int depth = 0;
  bool too_deep = false;  // once set, every level unwinds at once and the document is Null

  char peek() const { return pos < text.size() ? text[pos] : '\0'; }
  char peek_at(size_t offset) const { return pos + offset < text.size() ? text[pos + offset] : '\0'; }
  bool at_end() const { return pos >= text.size(); }
  void skip_whitespace() {
    while (!at_end() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  }
};

// The message, the offending text as found, a closing quote and a line feed.
void report(const char* message, const std::string& found) {
  std::fputs(message, stderr);
  // Written by length, because the text found may hold a NUL byte, where fputs would stop.
  std::fwrite(found.data(), 1, found.size(), stderr);
  std::fputs("'\n", stderr);
}
void report(const char* message, char found) { report(message, std::string(1, found)); }

// The cast matters: the ctype functions are undefined for negative values, which bytes from 0x80
// up become where char is signed.
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool ends_number(char c) {
  return c == ',' || c == ']' || c == '}' || (c != '\0' && std::isspace(static_cast<unsigned char>(c)));
}

// Declared ahead because arrays and objects call it for their elements, and it calls them.
JSON parse_next(reader& in);

JSON empty_of(JSON::Class type) {
  JSON value;
  value.SetType(type);
  return value;
}

JSON parse_string(reader& in) {
  JSON result;
  result.SetType(JSON::Class::String);
  std::string& out = *result.value.string;
  ++in.pos;  // the opening quote
  while (true) {
    // Tests the position, not for a NUL character, so a NUL byte inside the string is kept like
    // other bytes.
    if (in.at_end()) {
      report("ERROR: String: Expected '\"' before the end of the text, found '", std::string());
      return empty_of(JSON::Class::String);
    }
    const char c = in.text[in.pos++];
    if (c == '"') return result;
    if (c != '\\') {
      out += c;
      continue;
    }
    const char escaped = in.peek();
    // A backslash was the last character; the next turn of the loop sees the end of the text and
    // reports it.
    if (in.at_end()) continue;  // reported as the unterminated string above
    ++in.pos;
    switch (escaped) {
      case '"': out += '"'; break;
      case '/': out += '/'; break;
      case '\\': out += '\\'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        out += "\\u";
        for (int i = 0; i < 4; ++i) {
          const char digit = in.peek();
          if (!is_hex(digit)) {
            report("ERROR: String: Expected hex character in unicode escape, found '", digit);
            return empty_of(JSON::Class::String);
          }
          out += digit;
          ++in.pos;
        }
        break;
      }
      default: out += '\\'; break;
    }
  }
}

// Elements are read until a separator is missing. In "[1,]" the reader meets ']' where an element
// should start, reports it and stores Null; the same ']' then closes the array, giving 1 and Null.
JSON parse_array(reader& in) {
  JSON result;
  result.SetType(JSON::Class::Array);
  ++in.pos;  // '['
  in.skip_whitespace();
  if (in.peek() == ']') {
    ++in.pos;
    return result;
  }
  unsigned index = 0;
  while (true) {
    JSON element = parse_next(in);
    // Checked before storing or looking at the text, so a document that is too deep unwinds
    // without further error lines.
    if (in.too_deep) return JSON();
    result[index++] = std::move(element);
    in.skip_whitespace();
    const char c = in.peek();
    if (c == ',') {
      ++in.pos;
      continue;
    }
    if (c == ']') {
      ++in.pos;
      return result;
    }
    report("ERROR: Array: Expected ',' or ']', found '", c);
    // Drops the elements read so far, whereas parse_object keeps its members after a similar
    // error.
    return empty_of(JSON::Class::Array);
  }
}

// Reads key, colon and member in turn. A missing colon or separator ends the object with the
// members stored up to then, and `pos` stays on the unexpected character for the caller to meet.
JSON parse_object(reader& in) {
  JSON result;
  result.SetType(JSON::Class::Object);
  ++in.pos;  // '{'
  in.skip_whitespace();
  if (in.peek() == '}') {
    ++in.pos;
    return result;
  }
  while (true) {
    JSON key = parse_next(in);
    if (in.too_deep) return JSON();
    in.skip_whitespace();
    if (in.peek() != ':') {
      report("Error: Object: Expected colon, found '", in.peek());
      return result;
    }
    ++in.pos;
    in.skip_whitespace();
    JSON member = parse_next(in);
    if (in.too_deep) return JSON();
    // Assignment through the map's operator[] means that a repeated key keeps its last member:
    // {"a":1,"a":2} gives 2.
    bool is_string = false;
    (*result.value.object)[key.ToString(is_string)] = std::move(member);
    in.skip_whitespace();
    const char c = in.peek();
    if (c == ',') {
      ++in.pos;
      continue;
    }
    if (c == '}') {
      ++in.pos;
      return result;
    }
    report("ERROR: Object: Expected comma, found '", c);
    return result;
  }
}

// Collects mantissa and exponent as text, then converts. "-12.5e3," gives mantissa "-12.5" and
// exponent "3", so Float -12.5 * 1000 = -12500; "7," has neither point nor exponent and becomes
// Integer 7.
JSON parse_number(reader& in) {
  std::string mantissa;
  std::string exponent;
  bool floating = false;
  bool has_exponent = false;
  while (true) {
    const char c = in.peek();
    if (c == '.') floating = true;
    if (!((c >= '0' && c <= '9') || c == '-' || c == '.')) break;
    mantissa += c;
    ++in.pos;
  }
  if (in.peek() == 'e' || in.peek() == 'E') {
    has_exponent = true;
    ++in.pos;
    if (in.peek() == '-') {
      exponent += '-';
      ++in.pos;
    } else if (in.peek() == '+') {
      ++in.pos;
    }
    while (in.peek() >= '0' && in.peek() <= '9') exponent += in.text[in.pos++];
    if (!ends_number(in.peek())) {
      report("ERROR: Number: Expected a number for exponent, found '", in.peek());
      return JSON();
    }
  } else if (!ends_number(in.peek())) {
    report("ERROR: Number: unexpected character '", in.peek());
    return JSON();
  }
  JSON result;
  if (floating) {
    result.SetType(JSON::Class::Float);
    // Without an exponent its text is empty and stol would throw, hence the fixed scale of 1.
    const double scale = has_exponent ? std::pow(10.0, static_cast<double>(std::stol(exponent))) : 1.0;
    result.value.number_float = std::stod(mantissa) * scale;
  } else if (has_exponent) {
    // An exponent makes even a whole mantissa a Float: "5e2" gives 500.0 and "25e-1" gives 2.5.
    result.SetType(JSON::Class::Float);
    const double scale = std::pow(10.0, static_cast<double>(std::stol(exponent)));
    result.value.number_float = static_cast<double>(std::stoll(mantissa, nullptr, 10)) * scale;
  } else {
    result.SetType(JSON::Class::Integer);
    result.value.integer = std::stoll(mantissa, nullptr, 10);
  }
  return result;
}

JSON parse_word(reader& in) {
  // compare looks at no more than the characters left, so a cut-off "tr" simply differs. On a
  // mismatch `pos` does not move, and the enclosing array or object reports the same character
  // again.
  if (in.text.compare(in.pos, 4, "true") == 0) {
    in.pos += 4;
    JSON result;
    result.SetType(JSON::Class::Boolean);
    result.value.boolean = true;
    return result;
  }
  if (in.text.compare(in.pos, 5, "false") == 0) {
    in.pos += 5;
    JSON result;
    result.SetType(JSON::Class::Boolean);
    return result;
  }
  report("ERROR: Bool: Expected 'true' or 'false', found '", in.text.substr(in.pos, 5));
  return JSON();
}

JSON parse_null(reader& in) {
  if (in.text.compare(in.pos, 4, "null") == 0) {
    in.pos += 4;
    return JSON();
  }
  report("ERROR: Null: Expected 'null', found '", in.text.substr(in.pos, 4));
  return JSON();
}

// Opens one more level of nesting, or marks the document too deep (reported once).
bool enter_level(reader& in) {
  // Tested before the increment: the 512th nested level still opens and the 513th is refused. A
  // refused level was not counted, so parse_next returns without lowering `depth`.
  if (in.depth >= JSON::max_depth) {
    if (!in.too_deep)
      report("ERROR: Parse: Nesting deeper than 512 levels, found '", in.peek());
    in.too_deep = true;
    return false;
  }
  ++in.depth;
  return true;
}

// Picks the parser from the first character after whitespace. For an unknown one it reports and
// returns Null without moving on, so the caller must deal with that character.
JSON parse_next(reader& in) {
  in.skip_whitespace();
  const char c = in.peek();
  switch (c) {
    case '"': return parse_string(in);
    case '[':
    case '{': {
      if (!enter_level(in)) return JSON();
      JSON nested = c == '[' ? parse_array(in) : parse_object(in);
      --in.depth;
      return nested;
    }
    case 't':
    case 'f': return parse_word(in);
    case 'n': return parse_null(in);
    default: break;
  }
  if ((c >= '0' && c <= '9') || c == '-') return parse_number(in);
  report("ERROR: Parse: Unknown starting character '", c);
  return JSON();
}

}  // namespace

// Empty text gives one error line and Null, since peek returns NUL, which starts no value.
JSON JSON::Load(const std::string& text) {
  reader in{text};
  JSON result = parse_next(in);
  if (in.too_deep) return JSON();
  return result;
}

}  // namespace kavo::core::json
