/*
 * Converts between bytes and base64 text in two independent ways. encode and decode size a buffer
 * for the modp_b64 library, let it write there and shrink the result to the length it reports. The
 * _old pair packs 24 bits at a time by hand using base64_chars, and decode_old stops at bad input,
 * keeping what came before, where decode returns nothing.
 */
#include "core/strings/base64.h"

#include <modp_b64.h>

namespace kavo::core::base64 {

const fbstring base64_chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

fbstring encode(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0) return {};
  // The library's length includes a terminating zero, which the later resize cuts off.
  fbstring out(modp_b64_encode_len(size), '\0');
  const size_t written = modp_b64_encode(out.data(), reinterpret_cast<const char*>(data), size);
  if (written == static_cast<size_t>(-1)) return {};
  out.resize(written);
  return out;
}

fbvector<uint8_t> decode(const fbstring& text) {
  if (text.size() < 2) return {};
  fbvector<uint8_t> out(modp_b64_decode_len(text.size()));
  const size_t written = modp_b64_decode(reinterpret_cast<char*>(out.data()), text.data(), text.size());
  if (written == static_cast<size_t>(-1)) return {};
  out.resize(written);
  return out;
}

fbstring encode_old(const uint8_t* data, size_t size) {
  fbstring out;
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for sizes below 2.
  for (; i + 2 < size; i += 3) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += base64_chars[(v >> shift) & 63];
  }
  if (const size_t rest = size - i; rest > 0) {
    // One left-over byte 'M' (0x4D) becomes 0x4D0000, whose top two sextets, 19 and 16, give
    // "TQ==".
    uint32_t v = uint32_t{data[i]} << 16;
    if (rest == 2) v |= uint32_t{data[i + 1]} << 8;
    out += base64_chars[(v >> 18) & 63];
    out += base64_chars[(v >> 12) & 63];
    out += rest == 2 ? base64_chars[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

fbvector<uint8_t> decode_old(const fbstring& text) {
  fbvector<uint8_t> out;
  uint32_t group = 0;
  int count = 0;
  for (char c : text) {
    const size_t value = base64_chars.find(c);
    if (c == '=' || value == fbstring::npos) break;
    group = (group << 6) | static_cast<uint32_t>(value);
    if (++count == 4) {
      out.push_back(static_cast<uint8_t>(group >> 16));
      out.push_back(static_cast<uint8_t>(group >> 8));
      out.push_back(static_cast<uint8_t>(group));
      group = 0;
      count = 0;
    }
  }
  // A final group of k characters (2 or 3) carries k - 1 bytes.
  if (count >= 2) {
    // "TWE=" stops with three sextets; shifting by 6 gives 0x4D6100, hence the bytes 0x4D and
    // 0x61. A single left-over character holds only 6 bits and is dropped.
    group <<= 6 * (4 - count);
    out.push_back(static_cast<uint8_t>(group >> 16));
    if (count == 3) out.push_back(static_cast<uint8_t>(group >> 8));
  }
  return out;
}

}  // namespace kavo::core::base64
