/*
 * Turns each request into a single argument for run_xdg_open and ignores its result.
 */
#include "core/desktop/desktop_launch.h"

#include <boost/filesystem/exception.hpp>

#include "core/desktop/xdg_open.h"
#include "core/folders/url_encoding.h"
#include "core/fs/file_status.h"
#include "core/fs/path_parts.h"
#include "core/log/logger.h"

namespace kavo::core::utils {

void open_url(const fbstring& url) { run_xdg_open(url); }

void send_email(const fbstring& to, const fbstring& subject, const fbstring& body) {
  run_xdg_open(mailto_url(to, subject, body));
}

void open_folder(const fbstring& path) {
  const fbstring url = file_url(path);
  // file_url returns an empty string, already logged, when the current folder cannot be read.
  if (!url.empty()) run_xdg_open(url);
}

void reveal_in_file_manager(const fbstring& path) {
  bool is_file = false;
  // If a check throws, is_file stays false and the path itself is opened.
  try {
    is_file = fs::exists(path) && !fs::is_directory(path);
  } catch (const boost::filesystem::filesystem_error& e) {
    log()->error("utils::reveal_in_file_manager: {}", e.what());
  }
  if (!is_file) {
    open_folder(path);
    return;
  }
  const fbstring folder = fs::parent_path(path);
  // With no parent part, "." stands for the current folder, which file_url makes absolute.
  open_folder(folder.empty() ? fbstring(".") : folder);
}

}  // namespace kavo::core::utils
