#pragma once
// Byte-string cache keys: fields appended in a fixed order, integers in the machine's byte order
// (little-endian here), strings as a 32-bit length and their bytes. A null string is the length
// 0xFFFFFFFF with no bytes, so that it never equals the empty string.
#include <cstdint>
#include <cstring>

#include "core/fbstring.h"

namespace kavo::system {

inline constexpr uint32_t null_string_length = 0xFFFFFFFFu;

template <class T>
void append_key_value(fbstring& key, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  key.append(bytes, sizeof(T));
}

inline void append_key_string(fbstring& key, const char* text) {
  if (text == nullptr) {
    append_key_value<uint32_t>(key, null_string_length);
    return;
  }
  const size_t length = std::strlen(text);
  append_key_value<uint32_t>(key, static_cast<uint32_t>(length));
  key.append(text, length);
}

// The size as 64 bits, then the bytes when there are any.
inline void append_key_bytes(fbstring& key, const void* data, uint64_t size) {
  append_key_value<uint64_t>(key, size);
  if (data != nullptr && size != 0) key.append(static_cast<const char*>(data), size);
}

inline void append_key_pointer(fbstring& key, const void* pointer) {
  append_key_value<uint64_t>(key, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)));
}

}  // namespace kavo::system
