#pragma once
// Base64 with the standard alphabet and "=" padding (RFC 4648).
#include <cstddef>
#include <cstdint>

#include "core/fbstring.h"

namespace kavo::core::base64 {

fbstring encode(const uint8_t* data, size_t size);
// Text that is not valid base64 gives an empty result.
fbvector<uint8_t> decode(const fbstring& text);

// Table-driven forms; decode_old reads up to the first "=" or character outside the alphabet.
fbstring encode_old(const uint8_t* data, size_t size);
fbvector<uint8_t> decode_old(const fbstring& text);

extern const fbstring base64_chars;

}  // namespace kavo::core::base64
