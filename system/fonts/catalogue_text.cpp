/*
 * Reads a whole gettext catalogue into memory and joins its translated strings into one text. The
 * first word tells the file's byte order, and every later word goes through `reader`, which checks
 * bounds and swaps bytes when needed.
 */
#include "system/fonts/catalogue_text.h"

#include <cstdint>
#include <cstring>

#include "core/fs/fs.h"
#include "core/log/logger.h"

namespace kavo::fonts {
namespace {

constexpr uint32_t magic = 0x950412deu;
constexpr uint32_t magic_swapped = 0xde120495u;
constexpr size_t header_bytes = 20;  // magic, revision, count, original table, translation table
constexpr size_t entry_bytes = 8;    // length, offset

struct reader {
  const fbvector<uint8_t>& bytes;
  bool swapped = false;

  // Testing `at` first keeps the subtraction from wrapping; with 100 bytes, 96 is the last offset
  // that passes. On failure `out` is left as it was.
  bool word(size_t at, uint32_t& out) const {
    if (at > bytes.size() || bytes.size() - at < 4) return false;
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    out = swapped ? __builtin_bswap32(value) : value;
    return true;
  }
};

}  // namespace

fbstring catalogue_text(const fbstring& path) {
  fbvector<uint8_t> bytes;
  uint32_t first = 0;
  if (!kavo::fs::read_file(path, bytes) || bytes.size() < header_bytes) {
    kavo::core::log()->warn("catalogue_text: cannot read the catalogue {}", path);
    return {};
  }
  std::memcpy(&first, bytes.data(), 4);
  if (first != magic && first != magic_swapped) {
    kavo::core::log()->warn("catalogue_text: {} is not a gettext catalogue", path);
    return {};
  }
  const reader in{bytes, first == magic_swapped};
  uint32_t count = 0;
  uint32_t table = 0;
  // Neither read can fail: the second ends at byte 20, the size already checked.
  in.word(8, count);
  in.word(16, table);
  fbstring text;
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    uint32_t offset = 0;
    const uint64_t at = uint64_t{table} + i * entry_bytes;
    if (at > bytes.size() || !in.word(static_cast<size_t>(at), length) || !in.word(static_cast<size_t>(at) + 4, offset)) {
      break;  // the table runs past the file: what was read so far stands
    }
    // The sum is taken in 64 bits: offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in 32
    // bits and pass.
    if (uint64_t{offset} + length > bytes.size()) continue;
    text.append(reinterpret_cast<const char*>(bytes.data()) + offset, length);
  }
  return text;
}

}  // namespace kavo::fonts
