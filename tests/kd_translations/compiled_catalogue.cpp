/*
 * Loads a compiled gettext catalogue into a map and builds the paths of the compiled and the
 * source catalogue of a locale. The reader takes the entry count and two table offsets from the
 * header, then pairs entry i of the originals with entry i of the translations. Both tables are
 * read through helpers that check bounds before they copy.
 */
#include "tests/kd_translations/compiled_catalogue.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kd::test {
namespace {

constexpr uint32_t mo_magic = 0x950412deu;

bool read_word(const std::string& bytes, uint64_t at, uint32_t& out) {
  if (at + 4 > bytes.size()) return false;
  std::memcpy(&out, bytes.data() + at, 4);
  return true;
}

// The string of table entry `index` (length, offset), or false when it points outside the file.
bool read_entry(const std::string& bytes, uint32_t table, uint32_t index, std::string& out) {
  uint32_t length = 0;
  uint32_t offset = 0;
  // Widened to 64 bits first, because index * 8 would wrap in 32 bits from index 2^29 on and pass
  // the bounds check. With table 28 and index 2 the length is at 44 and the offset at 48.
  const uint64_t at = uint64_t{table} + uint64_t{index} * 8;
  if (!read_word(bytes, at, length) || !read_word(bytes, at + 4, offset)) return false;
  if (uint64_t{offset} + length > bytes.size()) return false;
  out.assign(bytes, offset, length);
  return true;
}

}  // namespace

std::map<std::string, std::string> read_compiled_catalogue(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint32_t magic = 0, count = 0, originals = 0, translations = 0;
  std::map<std::string, std::string> entries;
  // msgfmt writes the catalogue in the byte order of the machine that runs it: this one's.
  if (!read_word(bytes, 0, magic) || magic != mo_magic || !read_word(bytes, 8, count) ||
      !read_word(bytes, 12, originals) || !read_word(bytes, 16, translations)) {
    return entries;
  }
  for (uint32_t i = 0; i < count; ++i) {
    std::string key, translation;
    // Entries read before a bad one are kept, and an oversized count ends here too.
    if (!read_entry(bytes, originals, i, key) || !read_entry(bytes, translations, i, translation)) break;
    if (!key.empty()) entries.emplace(std::move(key), std::move(translation));
  }
  return entries;
}

std::string built_catalogue_path(const std::string& locale) {
  return std::string(KAVO_SHARE_DIR) + "/locale/" + locale + "/LC_MESSAGES/KavoDisplaytrans.mo";
}

std::string source_catalogue_path(const std::string& locale) {
  return (std::filesystem::weakly_canonical(KAVO_TEST_SOURCE_DIR "/..") / "resources/translations" / locale /
          "KavoDisplaytrans.po")
      .string();
}

}  // namespace kd::test
