#pragma once
// A small JSON document model: one value type for null, booleans, 64-bit integers, doubles, strings,
// arrays and objects, and a lenient reader. The reader never throws for malformed structure: each
// problem is one line on standard error and a fallback value in its place. Only a number that the
// standard conversions refuse (a lone "-", an exponent without digits, a value out of range) makes
// Load throw that conversion's std::invalid_argument or std::out_of_range.
//
// Strings keep their bytes as read: escapes other than \uXXXX are resolved, \uXXXX stays as its six
// characters, and no UTF-8 checking is done. Object keys are stored in their escaped (ToString) form.
#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace kavo::core::json {

class JSON {
 public:
  enum class Class : int32_t { Null = 0, Object = 1, Array = 2, String = 3, Float = 4, Integer = 5, Boolean = 6 };
  using object_map = std::map<std::string, JSON>;
  using array_list = std::deque<JSON>;

  // Exactly one member is live, as `type` says; the pointers own what they point to.
  union Value {
    object_map* object;
    array_list* list;
    std::string* string;
    double number_float;
    int64_t integer;
    bool boolean;
  };

  JSON() { value.integer = 0; }
  JSON(const JSON& other);
  JSON(JSON&& other) noexcept;
  JSON& operator=(const JSON& other);
  JSON& operator=(JSON&& other) noexcept;
  ~JSON();

  // Parses the one value that starts the text; what follows it is ignored. Arrays and objects nest at
  // most max_depth levels: deeper text gives Null (and one error line) for the whole document.
  static JSON Load(const std::string& text);
  static constexpr int max_depth = 512;

  // A String value with backspace, tab, line feed, form feed, carriage return, double quote and
  // backslash written as two-character escapes (no quotes added); "" and ok false for other types.
  std::string ToString(bool& ok) const;

  // Makes the value an Array and grows it with Null elements to index + 1 when it is shorter.
  JSON& operator[](unsigned index);

  // Frees what the value holds and gives it the empty form of `new_type`; nothing when it has it already.
  void SetType(Class new_type);

  Value value;
  Class type = Class::Null;

 private:
  void release();
  void copy_contents(const JSON& other);
};

}  // namespace kavo::core::json
