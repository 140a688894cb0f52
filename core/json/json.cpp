/*
 * Ownership of JSON values: construction, copying, moving, freeing and change of type, with string
 * escaping and array growth on top. `type` tells which union member is live and so which pointer
 * the destructor deletes, which is why each path here changes the two together. Copies are deep,
 * since copying a map or deque copies its JSON elements in turn; moves hand the pointer over and
 * leave the source Null.
 */
#include "core/json/json.h"

#include <utility>

namespace kavo::core::json {

JSON::JSON(const JSON& other) {
  value.integer = 0;
  copy_contents(other);
}

JSON::JSON(JSON&& other) noexcept : value(other.value), type(other.type) {
  other.value.integer = 0;
  other.type = Class::Null;
}

JSON& JSON::operator=(const JSON& other) {
  if (this == &other) return *this;
  // Copied before the old contents go, so assigning a value's own element to it stays valid.
  JSON copy(other);
  *this = std::move(copy);
  return *this;
}

JSON& JSON::operator=(JSON&& other) noexcept {
  if (this == &other) return *this;
  // Taken before the old contents go: `other` may live inside them.
  const Value taken = other.value;
  const Class taken_type = other.type;
  // Emptied before release: if `other` is an element of this value, release destroys it, and as
  // Null it deletes nothing that `taken` now owns.
  other.value.integer = 0;
  other.type = Class::Null;
  release();
  value = taken;
  type = taken_type;
  return *this;
}

JSON::~JSON() { release(); }

void JSON::release() {
  switch (type) {
    case Class::Object: delete value.object; break;
    case Class::Array: delete value.list; break;
    case Class::String: delete value.string; break;
    default: break;
  }
  // Back to Null, so a second release finds nothing to delete.
  value.integer = 0;
  type = Class::Null;
}

// Overwrites `value` without freeing it, so call it only on a value that owns nothing.
void JSON::copy_contents(const JSON& other) {
  switch (other.type) {
    case Class::Object: value.object = new object_map(*other.value.object); break;
    case Class::Array: value.list = new array_list(*other.value.list); break;
    case Class::String: value.string = new std::string(*other.value.string); break;
    default: value = other.value; break;
  }
  type = other.type;
}

void JSON::SetType(Class new_type) {
  if (new_type == type) return;
  release();
  switch (new_type) {
    case Class::Object: value.object = new object_map(); break;
    case Class::Array: value.list = new array_list(); break;
    case Class::String: value.string = new std::string(); break;
    case Class::Boolean: value.boolean = false; break;
    default: value.integer = 0; break;
  }
  // Set last: should an allocation above throw, the value stays the Null that release left.
  type = new_type;
}

// Another type's contents are dropped first. Index 3 on a one-element array gives four elements,
// the last three Null.
JSON& JSON::operator[](unsigned index) {
  SetType(Class::Array);
  if (value.list->size() <= index) value.list->resize(size_t{index} + 1);
  return (*value.list)[index];
}

std::string JSON::ToString(bool& ok) const {
  if (type != Class::String) {
    ok = false;
    return {};
  }
  ok = true;
  std::string out;
  out.reserve(value.string->size());
  for (const char c : *value.string) {
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += c; break;
    }
  }
  return out;
}

}  // namespace kavo::core::json
