/*
 * Lists a folder in two phases, gathering the paths first and handing them to a callback
 * afterwards. The subfolder test is itself a callback over that listing.
 */
#include "core/fs/dir_listing.h"

#include <algorithm>

#include <boost/filesystem/operations.hpp>

#include "core/fs/file_status.h"
#include "core/fs/path_parts.h"

namespace kavo::fs {

namespace bfs = boost::filesystem;

void enum_dir(const fbstring& dir, const std::function<void(const fbstring&)>& callback, bool sort) {
  // The inner scope ends the iterator's life, and with it the open directory, before the first
  // callback.
  fbvector<fbstring> paths;
  {
    boost::system::error_code ec;
    bfs::directory_iterator it(bfs::path(dir), ec);
    const bfs::directory_iterator end;
    while (!ec && it != end) {
      paths.push_back(combine(dir, it->path().filename().string()));
      it.increment(ec);
    }
  }
  if (sort) std::sort(paths.begin(), paths.end());  // std::string compares bytes as unsigned char
  if (!callback) return;
  for (const auto& path : paths) callback(path);
}

bool has_subfolders(const fbstring& dir, const char* skip_name) {
  bool found = false;
  enum_dir(
      dir,
      [&](const fbstring& path) {
        // Returning skips this entry only: the listing has no early stop and goes on after a match
        // too.
        if (!is_directory(path)) return;
        if (skip_name != nullptr && filename(path) == skip_name) return;
        found = true;
      },
      false);
  return found;
}

}  // namespace kavo::fs
