// The .cube line reader: pass 1 finds the lattice size, pass 2 reads the data lines that follow it
// (cube_passes.h, shared with the GPU LUT loaders).
#include <exception>

#include "color/lut/cube_grammar.h"
#include "color/lut/cube_passes.h"
#include "color/lut/cube_text_file.h"
#include "color/lut/lut.h"
#include "color/lut/lut_manager.h"
#include "core/log/log_text.h"
#include "core/log/logger.h"

namespace kavo::color {
namespace {

// Pass 1 and the size limits; false (logged) when the file gives no usable size.
bool read_size(cube_text_file& file, const cube::table_request& request, uint64_t& size, lut_domain& domain) {
  auto log = core::log();
  const auto pass = cube::find_size(file.lines(), request, size, domain);
  if (pass == cube::size_pass::refused) return false;
  // Tested before the missing size line, because a file that was cut short may have lost that line
  // and should be reported as shrunk.
  if (file.shrank()) {
    log->error("{}: {} shrank while it was read", request.method, core::log_text(request.path));
    return false;
  }
  if (pass == cube::size_pass::not_found || size == 0) {
    log->debug("Lut::load_slow: full size 0, abort");
    log->error("{}: no LUT_3D_SIZE line in {}", request.method, core::log_text(request.path));
    return false;
  }
  // Callers size their buffers from this value, so the limit has to hold before they allocate; 256
  // already means 16777216 points.
  if (size < lut::min_size || size > lut::max_size) {
    log->error("{}: lattice size {} outside {}..{} in {}", request.method, size, lut::min_size, lut::max_size,
               core::log_text(request.path));
    return false;
  }
  return true;
}

}  // namespace

// A cache hit returns before the .cube file is opened. Otherwise the size from pass 1 fixes the
// buffer that pass 2 fills, and the result is true only for a whole lattice.
bool lut::load_slow(const fbstring& path, bool use_cache) {
  auto log = core::log();
  try {
    // Set before the cache is tried, since read_cache compares the cache with the modification
    // time of m_path.
    m_path = path;
    log->debug("Lut::load_slow: loading file {}", core::log_text(path));
    const fbstring cache_path = lut_manager::get_cache_filename(path);
    if (use_cache && try_cache(cache_path, "load_slow")) return true;

    cube_text_file file(path);
    if (!file.is_open()) {
      log->error("Lut::load_slow: failed to open file {} ({})", core::log_text(path), file.error());
      return false;
    }
    const cube::table_request request{"Lut::load_slow", cube::size_keyword, cube::shaper_keyword, path};
    // The domain is the file's own: one without DOMAIN lines spans 0..1, whatever was loaded before.
    lut_domain domain;
    uint64_t size = 0;
    if (!read_size(file, request, size, domain)) return false;
    // full_size() depends on the size set here, so this comes before the buffer is allocated.
    set_size(size);
    const uint64_t full = full_size();
    m_values.resize(full);
    log->debug("Lut::load_slow: allocating lut data {}", full);

    const int64_t points = cube::read_points(file.lines(), request, m_values.data(), size * size * size, 3, domain);
    // Pass 2 is given the domain as well, so it is stored and checked only after both passes.
    set_domain(domain);
    // A negative count has to leave here, before the cast to an unsigned type below turns it into
    // a huge number.
    if (points < 0 || !cube::check_domain(domain, request)) return false;
    if (file.lines().failed()) log->error("Lut::load_slow: read error in {}", core::log_text(path));
    if (file.shrank()) log->error("Lut::load_slow: {} shrank while it was read", core::log_text(path));
    const uint64_t counter = static_cast<uint64_t>(points) * 3;
    // A lattice of 2 needs 8 points or 24 floats; with 7 points the counter is 21, so nothing is
    // cached and the load fails. A read error or a shrunken file fails it even when the count
    // fits.
    const bool complete = counter == full && !file.lines().failed() && !file.shrank();
    if (use_cache) write_cache_after_parse(cache_path, complete, "load_slow");
    log->debug("counter({}) - get_full_size({})", counter, full);
    if (!complete && counter != full)
      log->error("Lut::load_slow: {} of {} lattice values in {}", counter, full, core::log_text(path));
    return complete;
  } catch (const std::exception& e) {
    // Out of memory for a large lattice, mostly: the loading thread must get an answer, not an exception.
    log->error("Lut::load_slow: exception {} ({})", e.what(), core::log_text(path));
  }
  return false;
}

// Runs pass 1 only, so after a cache miss the size is set but no lattice values are read and no
// cache is written. A cache hit loads the whole lattice. `count` is the number of floats, not N: a
// lattice of 33 gives 107811. It keeps its old value on failure.
bool lut::load_size_slow(const fbstring& path, unsigned long& count, bool use_cache) {
  auto log = core::log();
  try {
    m_path = path;
    log->debug("Lut::load_size_slow: loading file {}", core::log_text(path));
    const fbstring cache_path = lut_manager::get_cache_filename(path);
    if (use_cache && try_cache(cache_path, "load_size_slow")) {
      count = full_size();
      return true;
    }
    cube_text_file file(path);
    if (!file.is_open()) {
      log->error("Lut::load_size_slow: failed to open file {} ({})", core::log_text(path), file.error());
      return false;
    }
    const cube::table_request request{"Lut::load_size_slow", cube::size_keyword, cube::shaper_keyword, path};
    lut_domain domain;
    uint64_t size = 0;
    if (!read_size(file, request, size, domain)) return false;
    set_size(size);
    count = full_size();
    return true;
  } catch (const std::exception& e) {
    log->error("Lut::load_size_slow: exception {} ({})", e.what(), core::log_text(path));
  }
  return false;
}

}  // namespace kavo::color
