/*
 * Forwards each change to Boost.Filesystem through the error_code overloads and reduces the
 * outcome to a bool, so the reason for a failure is not passed on.
 */
#include "core/fs/file_ops.h"

#include <boost/filesystem/operations.hpp>

#include "core/fs/path_parts.h"

namespace kavo::fs {

namespace bfs = boost::filesystem;
using boost::system::error_code;

bool create_directory(const fbstring& path) {
  error_code ec;
  bfs::create_directory(bfs::path(path), ec);
  // The call's own result is false for a folder that already existed; only ec separates that from
  // a failure.
  return !ec;
}

bool create_directories(const fbstring& path) {
  error_code ec;
  bfs::create_directories(bfs::path(path), ec);
  return !ec;
}

bool create_parent_directories(const fbstring& path) {
  const fbstring parent = parent_path(path);
  // A bare name such as "a.txt" lies in the current folder, so there is nothing to create.
  if (parent.empty()) return true;
  return create_directories(parent);
}

bool create_symlink(const fbstring& target, const fbstring& link) {
  error_code ec;
  // The target is stored as text: a relative one is resolved from the link's folder, and it need
  // not exist.
  bfs::create_symlink(bfs::path(target), bfs::path(link), ec);
  return !ec;
}

bool remove(const fbstring& path) {
  error_code ec;
  bfs::remove(bfs::path(path), ec);
  return !ec;
}

bool remove_all(const fbstring& path) {
  error_code ec;
  bfs::remove_all(bfs::path(path), ec);
  return !ec;
}

bool rename(const fbstring& from, const fbstring& to) {
  error_code ec;
  bfs::rename(bfs::path(from), bfs::path(to), ec);
  return !ec;
}

// A POSIX rename already replaces an existing file, so no separate removal is needed.
bool rename_with_overwrite(const fbstring& from, const fbstring& to) { return rename(from, to); }

bool copy_file(const fbstring& from, const fbstring& to, bool overwrite) {
  error_code ec;
  const auto options = overwrite ? bfs::copy_options::overwrite_existing : bfs::copy_options::none;
  bfs::copy_file(bfs::path(from), bfs::path(to), options, ec);
  return !ec;
}

bool copy(const fbstring& from, const fbstring& to, bool /*flag*/) {
  error_code ec;
  bfs::copy(bfs::path(from), bfs::path(to), ec);
  return !ec;
}

}  // namespace kavo::fs
