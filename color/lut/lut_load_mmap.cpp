// The single-pass .cube reader: keyword lines, the size rule and the start of a data line are the
// grammar every reader shares (cube_grammar.h); data lines are read as they come once the size is
// known, and a line's values end at its first text that is not a number. It reads the file in chunks
// rather than mapping it: a mapped file that shrinks while it is parsed (a LUT rewritten in a scanned
// folder) ends the process with SIGBUS, where a read just ends early and the load fails with its error
// line.
#include <fast_float/fast_float.h>

#include <cmath>
#include <exception>
#include <string_view>

#include "color/lut/cube_grammar.h"
#include "color/lut/cube_passes.h"
#include "color/lut/cube_text_file.h"
#include "color/lut/lut.h"
#include "color/lut/lut_manager.h"
#include "core/log/log_text.h"
#include "core/log/logger.h"

namespace kavo::color {
namespace {

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

// Up to three values; a value stops at the line's end or a CR.
cube::values_read read_values(std::string_view line, float out[3]) {
  const char* p = line.data();
  const char* const end = p + line.size();
  cube::values_read read;
  while (read.count < 3) {
    while (p < end && is_space_or_tab(*p)) ++p;
    if (p == end || *p == '\r') break;
    float value = 0.0f;
    const auto result = fast_float::from_chars(p, end, value, fast_float::chars_format::general);
    if (result.ec == std::errc::result_out_of_range || (result.ec == std::errc() && !std::isfinite(value))) {
      read.not_finite = true;
      break;
    }
    if (result.ec != std::errc()) break;
    p = result.ptr;
    out[read.count++] = value;
  }
  return read;
}

enum class line_result { next, sized, refused };

// A keyword line; `size` is set by the first size line.
line_result read_keyword(std::string_view line, const cube::table_request& request, bool sized, uint64_t& size,
                         lut_domain& domain) {
  auto log = core::log();
  const auto keyword = cube::read_keyword_line(line, request, domain);
  if (keyword == cube::keyword_result::refused) return line_result::refused;
  if (keyword == cube::keyword_result::read) return line_result::next;
  const fbstring& path = request.path;
  if (sized || !cube::starts_with_keyword(line, cube::size_keyword)) return line_result::next;
  uint64_t n = 0;
  if (!cube::parse_size_text(cube::after_keyword(line, cube::size_keyword), n)) {
    log->error("Lut::load_mmap: invalid size line in {}: {}", core::log_text(path), core::log_text(line));
    return line_result::refused;
  }
  if (n < lut::min_size || n > lut::max_size) {
    log->error("Lut::load_mmap: lattice size {} outside {}..{} in {}",
               n, lut::min_size, lut::max_size, core::log_text(path));
    return line_result::refused;
  }
  size = n;
  return line_result::sized;
}

}  // namespace

bool lut::load_mmap(const fbstring& path, bool use_cache) {
  auto log = core::log();
  try {
    m_path = path;
    const fbstring cache_path = lut_manager::get_cache_filename(path);
    if (use_cache && try_cache(cache_path, "load_mmap")) return true;
    cube_text_file file(path);
    if (!file.is_open()) {
      log->error("Lut::load_mmap: failed to open file {} ({})", core::log_text(path), file.error());
      return false;
    }
    const cube::table_request request{"Lut::load_mmap", cube::size_keyword, cube::shaper_keyword, path};
    lut_domain domain;
    uint64_t full = 0;
    uint64_t counter = 0;
    bool sized = false;
    std::string_view raw;
    while (file.lines().next(raw)) {
      const auto line = cube::skip_blanks(raw);
      if (line.empty() || line.front() == '#') continue;
      if (!sized || !cube::is_data_start(line.front())) {
        uint64_t size = 0;
        const auto result = read_keyword(line, request, sized, size, domain);
        if (result == line_result::refused) return false;
        if (result == line_result::sized) {
          set_size(size);
          full = full_size();
          m_values.resize(full);
          sized = true;
        }
        continue;
      }
      float triplet[3];
      const auto read = read_values(line, triplet);
      if (read.not_finite) {
        log->error("Lut::load_mmap: a value that is not a finite number in {}: {}",
                   core::log_text(path), core::log_text(raw));
        return false;
      }
      if (read.count == 3) {
        m_values[counter] = triplet[0];
        m_values[counter + 1] = triplet[1];
        m_values[counter + 2] = triplet[2];
        counter += 3;
        if (counter >= full) break;
      }
    }
    if (file.shrank()) {
      log->error("Lut::load_mmap: {} shrank while it was read", core::log_text(path));
      return false;
    }
    if (file.lines().failed()) {
      log->error("Lut::load_mmap: read error in {}", core::log_text(path));
      return false;
    }
    set_domain(domain);
    if (!cube::check_domain(domain, request)) return false;
    if (!sized) {
      log->error("Lut::load_mmap: no LUT_3D_SIZE line in {}", core::log_text(path));
      return false;
    }
    const bool complete = counter == full;
    if (use_cache) write_cache_after_parse(cache_path, complete, "load_mmap");
    if (!complete) log->error("Lut::load_mmap: {} of {} lattice values in {}", counter, full, core::log_text(path));
    return complete;
  } catch (const std::exception& e) {
    log->error("Lut::load_mmap: exception {} ({})", e.what(), core::log_text(path));
  }
  return false;
}

}  // namespace kavo::color
