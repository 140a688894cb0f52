/*
 * Answers questions about paths through Boost.Filesystem's status queries, partly with error codes
 * reduced to false or an empty string, partly with the overloads that raise.
 */
#include "core/fs/file_status.h"

#include <boost/filesystem/operations.hpp>

namespace kavo::fs {

namespace bfs = boost::filesystem;

bool exists(const fbstring& path) { return bfs::exists(bfs::path(path)); }

bool is_regular_file(const fbstring& path) {
  boost::system::error_code ec;
  return bfs::is_regular_file(bfs::path(path), ec) && !ec;
}

bool is_directory(const fbstring& path) {
  boost::system::error_code ec;
  return bfs::is_directory(bfs::path(path), ec) && !ec;
}

bool is_symlink(const fbstring& path) {
  boost::system::error_code ec;
  return bfs::is_symlink(bfs::path(path), ec) && !ec;
}

int64_t last_write_time(const fbstring& path) { return static_cast<int64_t>(bfs::last_write_time(bfs::path(path))); }

fbstring canonical_if_exists(const fbstring& path) {
  if (path.empty()) return {};
  try {
    // A failure that exists raises, such as a loop of links, ends in the same empty result as a
    // missing file.
    if (!exists(path)) return {};
  } catch (const bfs::filesystem_error&) {
    return {};
  }
  boost::system::error_code ec;
  // Asking for the current folder through ec keeps a failure here, such as a deleted working
  // folder, from raising.
  const bfs::path base = bfs::current_path(ec);
  if (ec) return {};
  const bfs::path result = bfs::canonical(bfs::path(path), base, ec);
  if (ec) return {};
  return result.string();
}

}  // namespace kavo::fs
