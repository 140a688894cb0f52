/*
 * Percent-encodes text byte by byte for URLs and mail links. One encoder serves paths, addresses
 * and plain fields, which differ only in the extra characters they let through; escape_email is a
 * plain text replacement apart from it.
 */
#include "core/folders/url_encoding.h"

#include "core/strings/string_utils.h"

namespace kavo::core::utils {
namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

bool is_unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

fbstring encode_keeping(const fbstring& text, const char* kept) {
  fbstring result;
  // Three output bytes per input byte is the worst case, so the appends below never reallocate.
  result.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c) || (kept != nullptr && c != 0 && fbstring(kept).find(ch) != fbstring::npos)) {
      result.push_back(ch);
    } else {
      result.push_back('%');
      // The high half of the byte comes first: "+" is 0x2B, so digits 2 and 11 give "%2B".
      result.push_back(hex_digits[c >> 4]);
      result.push_back(hex_digits[c & 0x0F]);
    }
  }
  return result;
}

}  // namespace

fbstring url_encode(const fbstring& text) { return encode_keeping(text, nullptr); }

fbstring url_encode_path(const fbstring& path) { return encode_keeping(path, "/"); }

fbstring escape_email(const fbstring& text) { return string_utils::replace_all_copy(text, "+", "%2B"); }

fbstring mailto_url(const fbstring& to, const fbstring& subject, const fbstring& body) {
  return "mailto:" + encode_keeping(to, "@,") + "?subject=" + url_encode(subject) + "&body=" + url_encode(body);
}

}  // namespace kavo::core::utils
