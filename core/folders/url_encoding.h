#pragma once
#include "core/fbstring.h"

namespace kavo::core::utils {

// RFC 3986 percent-encoding: letters, digits and -._~ stay; every other byte (each byte of a multi-byte
// UTF-8 character, the space, "/") becomes %XX with upper-case hex digits.
fbstring url_encode(const fbstring& text);

// url_encode that keeps "/", for the path of a file:// URL.
fbstring url_encode_path(const fbstring& path);

// Every "+" of an address becomes "%2B"; nothing else changes.
fbstring escape_email(const fbstring& text);

// "mailto:" + address + "?subject=" + subject + "&body=" + body, every field percent-encoded so that a
// "?", "&" or "#" in one of them cannot start another field. The "@" and the "," between addresses stay
// as they are, as mail links need them.
fbstring mailto_url(const fbstring& to, const fbstring& subject, const fbstring& body);

}  // namespace kavo::core::utils
