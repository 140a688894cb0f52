#include "system/luts/lut_loaders.h"

#include <sys/stat.h>

#include <string_view>

#include "color/lut/cube_grammar.h"
#include "color/lut/cube_passes.h"
#include "color/lut/cube_text_file.h"
#include "core/log/log_text.h"
#include "core/log/logger.h"
#include "system/luts/lut_cache_file.h"

namespace kavo::system {
namespace {

namespace cube = kavo::color::cube;
using kavo::color::cube_text_file;
using kavo::color::lut_domain;

bool file_exists(const fbstring& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// Both passes of the colour library's line reader for one kind of table: `points` points of `channels`
// floats. False with an error line for a refused file, another size than `size`, short data or a file
// that shrank while it was read.
bool read_table(const char* path, const cube::table_request& request, uint64_t size, uint64_t points, int channels,
                float* out, lut_domain& domain) {
  auto log = kavo::core::log();
  cube_text_file file(path);
  if (!file.is_open()) {
    log->warn("{}: cannot open {} ({})", request.method, core::log_text(path), file.error());
    return false;
  }
  domain = lut_domain{};
  uint64_t found = 0;
  if (cube::find_size(file.lines(), request, found, domain) != cube::size_pass::found) return false;
  if (found != size) {
    log->warn("{}: size {} where {} was read before: {}", request.method, found, size, core::log_text(path));
    return false;
  }
  const int64_t stored = cube::read_points(file.lines(), request, out, points, channels, domain);
  if (stored < 0 || !cube::check_domain(domain, request)) return false;
  if (file.shrank() || file.lines().failed()) {
    log->error("{}: {} shrank or could not be read while it was read", request.method, core::log_text(path));
    return false;
  }
  if (static_cast<uint64_t>(stored) != points) {
    log->debug("{}: {} of {} points in {}", request.method, stored, points, core::log_text(path));
    return false;
  }
  // A 1D table followed by a 3D lattice is a shaper + 3D file: applied alone, the shaper would show as
  // a wrong picture rather than as a failed load. (3D lattices are read, as the colour library reads
  // them, up to their last point.)
  if (request.size_keyword == cube::shaper_keyword) {
    std::string_view line;
    while (file.lines().next(line)) {
      if (cube::starts_with_keyword(line, request.other_keyword)) {
        log->error("{}: 1D shaper blocks are not supported: {}", request.method, core::log_text(path));
        return false;
      }
    }
  }
  return true;
}

}  // namespace

uint64_t lut_get_fieds_num(unsigned long size, lut_type type, int channels) {
  const uint64_t n = size;
  return n * static_cast<uint64_t>(channels) * (type == lut_3d ? n * n : 1u);
}

bool load_lut_size_slow(const char* path, unsigned long& size, lut_type& type, int channels, bool use_cache) {
  if (path == nullptr) return false;
  auto log = kavo::core::log();
  if (use_cache) {
    const fbstring cache = get_lut_cache_filename(path);
    if (file_exists(cache)) {
      const uint64_t n = read_lut_cache_size(cache.c_str(), path, channels);
      if (n != 0) {
        size = static_cast<unsigned long>(n);
        type = lut_3d;
        return true;
      }
    }
  }
  cube_text_file file(path);
  if (!file.is_open()) return false;
  // The first size line decides; the header is read on to its first data line, where a second size
  // line of the other kind shows a shaper + 3D file.
  lut_type found = lut_not_specified;
  uint64_t value = 0;
  std::string_view raw;
  while (file.lines().next(raw)) {
    const auto line = cube::skip_blanks(raw);
    const bool one_d = cube::starts_with_keyword(line, cube::shaper_keyword);
    const bool three_d = !one_d && cube::starts_with_keyword(line, cube::size_keyword);
    if (!one_d && !three_d) {
      if (found != lut_not_specified && !line.empty() && cube::is_data_start(line.front())) break;
      continue;
    }
    const lut_type kind = one_d ? lut_1d : lut_3d;
    if (found != lut_not_specified) {
      if (kind == found) continue;
      log->error("load_lut_size_slow: 1D shaper blocks are not supported: {}", core::log_text(path));
      return false;
    }
    found = kind;
    const auto keyword = one_d ? cube::shaper_keyword : cube::size_keyword;
    if (!cube::parse_size_text(cube::after_keyword(line, keyword), value)) {
      log->warn("load_lut_size_slow: no size in '{}' of {}", core::log_text(raw), core::log_text(path));
      return false;
    }
  }
  if (found == lut_not_specified) return false;
  type = found;
  size = static_cast<unsigned long>(value);
  return true;
}

bool load_lut_slow_3d(const char* path, bool use_cache, unsigned long size, int channels, float* out,
                      lut_domain& domain) {
  if (path == nullptr || out == nullptr || (channels != 3 && channels != 4)) return false;
  auto log = kavo::core::log();
  const fbstring cache = use_cache ? get_lut_cache_filename(path) : fbstring{};
  const bool cache_exists = use_cache && file_exists(cache);
  if (cache_exists) {
    log->debug("Lut::load_slow: reading cache from {}", core::log_text(cache));
    if (read_lut_cache(cache.c_str(), path, size, channels, out, &domain)) {
      log->debug("Lut::load_slow: cache file loaded {}", core::log_text(cache));
      return true;
    }
  }
  const fbstring source = path;
  const cube::table_request request{"load_lut_slow_3d", cube::size_keyword, cube::shaper_keyword, source};
  const uint64_t n = size;
  if (!read_table(path, request, n, n * n * n, channels, out, domain)) return false;
  // Only a whole lattice is cached: the next load would take a short one for a good one.
  if (use_cache && !cache_exists) create_lut_cache(cache.c_str(), path, size, channels, out, domain);
  return true;
}

bool load_lut_slow_1d(const char* path, unsigned long size, int channels, float* out, lut_domain& domain) {
  if (path == nullptr || out == nullptr || (channels != 3 && channels != 4)) return false;
  const fbstring source = path;
  const cube::table_request request{"load_lut_slow_1d", cube::shaper_keyword, cube::size_keyword, source};
  return read_table(path, request, size, size, channels, out, domain);
}

}  // namespace kavo::system
