/*
 * Saves a captured window as a PNG by way of a temporary binary PPM, which the pnmtopng program
 * converts.
 */
#include <filesystem>
#include <fstream>

#include "tests/e2e_support/e2e_session.h"

namespace kavo::e2e {

bool save_png(const screenshot& shot, const std::string& path) {
  if (shot.rgb.empty()) return false;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const std::string ppm = path + ".ppm";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << shot.width << ' ' << shot.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size()));
    if (!out) return false;
  }
  kavo::test::child_options convert;
  // The second "sh" is the script's $0 and the paths are $1 and $2, so spaces or quotes in a path
  // are not parsed as shell text.
  convert.argv = {"sh", "-c", "pnmtopng \"$1\" > \"$2\" 2>/dev/null", "sh", ppm, path};
  const bool written = kavo::test::run_child(convert).exit_code == 0;
  std::filesystem::remove(ppm);
  return written;
}

}  // namespace kavo::e2e
