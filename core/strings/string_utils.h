#pragma once
// Small string helpers shared by both deliverables. Strings are UTF-8 bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/fbstring.h"

namespace kavo::core::string_utils {

// Per byte, through the global locale's ctype facet (in the "C" locale only ASCII letters change).
fbstring to_lower(const fbstring& s);
fbstring to_upper(const fbstring& s);

// Without the white space (isspace in the "C" locale) at either end.
std::string_view trim(std::string_view s);

bool contains(const fbstring& s, const fbstring& part);
bool starts_with(const fbstring& s, const fbstring& prefix);
bool ends_with(const fbstring& s, const fbstring& suffix);

// Cut at every occurrence of the whole separator; empty fields stay; an empty text gives no field.
fbvector<fbstring> split(const fbstring& s, const fbstring& separator);
fbstring join(const fbvector<fbstring>& parts, const fbstring& separator);

fbstring replace_all_copy(const fbstring& s, const fbstring& from, const fbstring& to);
void replace_all(fbstring& s, const fbstring& from, const fbstring& to);
// replace_all for text that must stay short: false, with `s` unchanged, as soon as the result would
// grow past `max_size` bytes, so a caller's limit also bounds the work.
bool replace_all_within(fbstring& s, const fbstring& from, const fbstring& to, size_t max_size);

fbstring escape_quotes(const fbstring& s);  // every ' doubled

// "!!" followed by the raw bytes, and back. str2bytes of a text shorter than 2 throws std::length_error.
fbstring bytes2str(const fbvector<uint8_t>& bytes);
fbvector<uint8_t> str2bytes(const fbstring& s);

// Code points, one per wide character; invalid input raises utf8::exception.
std::wstring string_to_wide(const fbstring& s);
fbstring wide_to_string(const std::wstring& w);

fbstring load_file(const fbstring& path);  // "" when it cannot be opened
bool save_file(const fbstring& content, const fbstring& path);

fbstring random_string(size_t n);  // [0-9a-zA-Z], from one shared generator; safe from any thread
bool is_email_valid(const char* text);
bool is_integer(const fbstring& s);  // the whole text is a 32-bit int by from_chars rules

}  // namespace kavo::core::string_utils
