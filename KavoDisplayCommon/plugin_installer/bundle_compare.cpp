#include "KavoDisplayCommon/plugin_installer/bundle_compare.h"

#include <array>
#include <filesystem>
#include <fstream>

#include "KavoDisplayCommon/plugin_installer/bundle_links.h"

namespace kd {
namespace {

namespace stdfs = std::filesystem;

constexpr std::streamsize compare_block_bytes = 65536;

// One entry of a walk against its counterpart: the same type, and for links and files the same content.
// A link out of the bundle never matches, so a bundle holding one is never current. `depth`: how many
// folders below the top the entry's folder lies.
bool entries_match(const stdfs::path& a, const stdfs::path& b, int depth) {
  std::error_code error;
  const stdfs::file_status sa = stdfs::symlink_status(a, error);
  if (error) return false;
  const stdfs::file_status sb = stdfs::symlink_status(b, error);
  if (error || sa.type() != sb.type()) return false;
  if (sa.type() == stdfs::file_type::symlink) {
    const stdfs::path ta = stdfs::read_symlink(a, error);
    if (error) return false;
    const stdfs::path tb = stdfs::read_symlink(b, error);
    return !error && ta == tb && link_stays_in_bundle(ta.native(), depth);
  }
  if (sa.type() == stdfs::file_type::regular) return files_equal(a.string(), b.string());
  return true;
}

// Every entry below `from` has a matching entry at the same place below `to` (with `check_content`),
// or at least one of some type there.
bool tree_covered(const stdfs::path& from, const stdfs::path& to, bool check_content) {
  std::error_code error;
  stdfs::recursive_directory_iterator walk(from, stdfs::directory_options::none, error);
  if (error) return false;
  for (const stdfs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
    if (error) return false;
    const stdfs::path counterpart = to / walk->path().lexically_relative(from);
    if (check_content) {
      if (!entries_match(walk->path(), counterpart, walk.depth())) return false;
    } else if (!stdfs::exists(stdfs::symlink_status(counterpart, error)) || error) {
      return false;
    }
  }
  return !error;
}

}  // namespace

bool files_equal(const kavo::fbstring& a, const kavo::fbstring& b) {
  try {
    std::error_code error;
    const auto size_a = stdfs::file_size(a.c_str(), error);
    if (error) return false;
    const auto size_b = stdfs::file_size(b.c_str(), error);
    if (error || size_a != size_b) return false;
    std::ifstream in_a(a.c_str(), std::ios::binary), in_b(b.c_str(), std::ios::binary);
    if (!in_a || !in_b) return false;
    std::array<char, compare_block_bytes> block_a, block_b;
    while (true) {
      in_a.read(block_a.data(), compare_block_bytes);
      in_b.read(block_b.data(), compare_block_bytes);
      const std::streamsize got_a = in_a.gcount(), got_b = in_b.gcount();
      if (got_a != got_b || !std::equal(block_a.begin(), block_a.begin() + got_a, block_b.begin())) return false;
      if (got_a < compare_block_bytes) return in_a.eof() && in_b.eof();
    }
  } catch (const std::exception&) {
    return false;
  }
}

bool bundle_contents_match(const kavo::fbstring& a, const kavo::fbstring& b) {
  try {
    std::error_code error;
    const stdfs::file_status sa = stdfs::symlink_status(a.c_str(), error);
    if (error || !stdfs::exists(sa)) return false;
    const stdfs::file_status sb = stdfs::symlink_status(b.c_str(), error);
    if (error || !stdfs::exists(sb) || stdfs::is_symlink(sb) || sa.type() != sb.type()) return false;
    if (stdfs::is_directory(sa)) return tree_covered(a.c_str(), b.c_str(), true) && tree_covered(b.c_str(), a.c_str(), false);
    if (stdfs::is_regular_file(sa)) return files_equal(a, b);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace kd
