#include "KavoDisplayCommon/plugin_installer/bundle_links.h"

namespace kd {

bool link_stays_in_bundle(std::string_view target, int depth) {
  if (target.empty() || target.front() == '/') return false;
  bool named = false;  // a name was passed: a ".." after it could climb out of a folder a link led to
  while (!target.empty()) {
    const size_t slash = target.find('/');
    const std::string_view part = target.substr(0, slash);
    target = slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      named = true;
    } else if (named || --depth < 0) {
      return false;
    }
  }
  return true;
}

}  // namespace kd
