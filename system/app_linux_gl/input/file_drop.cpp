/*
 * Filters dropped paths by extension and offers the remaining ones to the application in two
 * steps, a question and then the delivery. Only the name is examined; the file is not opened.
 */
#include "system/app_linux_gl/input/file_drop.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "system/app/app.h"

namespace kavo::shell {
namespace {

// Entries must be lower case and without a dot, since they are compared with a lowered extension.
constexpr std::array<std::string_view, 30> acceptable_extensions = {
    "jpg", "jpeg", "png", "gif", "bmp", "tiff", "tif", "heic", "webp", "exr", "dpx",  "hdr", "mp4", "mov", "avi",
    "mkv", "m4v",  "mpg", "mpeg", "wmv", "flv", "webm", "mxf", "r3d", "dng", "m2ts", "mts", "ts",  "ari", "arw"};

// The text after the last dot of the file name; a name that starts with its only dot has none.
std::string_view drop_extension(std::string_view path) {
  // Cutting the directory first keeps its dots out: "/a.b/clip" has no extension, "/a/shot.v2.MOV"
  // gives "MOV", and ".mp4" and "clip." give an empty one.
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace

bool is_acceptable_drop_path(std::string_view path) {
  fbstring extension(drop_extension(path));
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF, which non-ASCII bytes could become.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return !extension.empty() &&
         std::find(acceptable_extensions.begin(), acceptable_extensions.end(), extension) != acceptable_extensions.end();
}

fbvector<fbstring> acceptable_drop_paths(const fbvector<fbstring>& paths) {
  fbvector<fbstring> accepted;
  std::copy_if(paths.begin(), paths.end(), std::back_inserter(accepted), [](const fbstring& p) {
    return is_acceptable_drop_path(p);
  });
  return accepted;
}

bool deliver_file_drop(app* application, const fbvector<fbstring>& paths, float x, float y) {
  const fbvector<fbstring> accepted = acceptable_drop_paths(paths);
  // A drop with no accepted path never reaches the application.
  if (application == nullptr || accepted.empty()) return false;
  bool accept = true;
  application->on_file_dropping(accepted, x, y, accept);
  if (!accept) return false;
  application->on_file_drop(accepted, x, y);
  return true;
}

}  // namespace kavo::shell
