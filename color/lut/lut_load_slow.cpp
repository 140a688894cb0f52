// The .cube line reader: pass 1 finds the lattice size, pass 2 reads the data lines that follow.
#include <exception>
#include <string_view>

#include "color/io/regular_file.h"
#include "color/lut/cube_grammar.h"
#include "color/lut/line_reader.h"
#include "color/lut/lut.h"
#include "color/lut/lut_manager.h"
#include "core/fs/file_status.h"
#include "core/log/logger.h"

namespace kavo::color {
namespace {

enum class size_pass { found, not_found, refused };

// Pass 1. The first line of 11 or more characters that holds the keyword anywhere (a comment included)
// gives the size. A shaper block seen on the way refuses the file.
size_pass find_size(line_reader& reader, const fbstring& path, uint64_t& size) {
  auto log = core::log();
  std::string_view line;
  while (reader.next(line)) {
    if (cube::starts_with_keyword(line, cube::shaper_keyword)) {
      log->error("Lut::load_slow: 1D shaper blocks are not supported: {}", path);
      return size_pass::refused;
    }
    if (line.size() < cube::size_keyword.size()) continue;
    const size_t at = line.find(cube::size_keyword);
    if (at == std::string_view::npos) continue;
    uint64_t value = 0;
    const auto result = cube::parse_size_text(line.substr(at + cube::size_keyword.size()), value);
    if (result != cube::size_text_result::number) {
      // A size that cannot be read must not leave the previous LUT's size in force for this file's data.
      log->error("Lut::load_slow: invalid size line in {}: {}", path, line);
      return size_pass::refused;
    }
    if (value < lut::min_size || value > lut::max_size) {
      log->error("Lut::load_slow: lattice size {} outside {}..{} in {}", value, lut::min_size, lut::max_size, path);
      return size_pass::refused;
    }
    size = value;
    log->debug("Lut::load_slow: lut size found {}", value);
    return size_pass::found;
  }
  return size_pass::not_found;
}

bool is_data_start(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 'N' || c == 'n'; }

// Pass 2. Returns how many floats were stored, or -1 when the file turned out to carry a shaper block.
int64_t read_data(line_reader& reader, const fbstring& path, float* values, uint64_t full) {
  auto log = core::log();
  uint64_t counter = 0;
  std::string_view raw;
  while (reader.next(raw)) {
    if (raw.empty()) continue;
    const auto line = cube::skip_blanks(raw);
    if (line.empty() || line.front() == '#') continue;
    if (!is_data_start(line.front())) {
      if (cube::starts_with_keyword(line, cube::shaper_keyword)) {
        log->error("Lut::load_slow: 1D shaper blocks are not supported: {}", path);
        return -1;
      }
      log->debug("Lut::load_slow: ignoring line: {}", raw);
      continue;
    }
    float triplet[3];
    const int got = cube::parse_values(line, triplet);
    if (got == 3) {
      values[counter] = triplet[0];
      values[counter + 1] = triplet[1];
      values[counter + 2] = triplet[2];
      counter += 3;
    } else {
      log->debug("Lut::load_slow: Parsing error (got {} values): {}", got, raw);
    }
    if (counter >= full) {
      log->debug("Lut::load_slow: reached the get_ful_size()");
      break;
    }
  }
  return static_cast<int64_t>(counter);
}

}  // namespace

bool lut::load_slow(const fbstring& path, bool use_cache) {
  auto log = core::log();
  try {
    m_path = path;
    log->debug("Lut::load_slow: loading file {}", path);
    const fbstring cache_path = lut_manager::get_cache_filename(path);
    if (use_cache && try_cache(cache_path, "load_slow")) return true;

    regular_file file(path, true);
    if (file.fd() < 0) {
      log->error("Lut::load_slow: failed to open file {} ({})", path, file.error());
      return false;
    }
    line_reader reader(file.fd());
    uint64_t size = m_size;
    const auto pass = find_size(reader, path, size);
    if (pass == size_pass::refused) return false;
    if (pass == size_pass::not_found || size == 0) {
      log->debug("Lut::load_slow: full size 0, abort");
      log->error("Lut::load_slow: no LUT_3D_SIZE line in {}", path);
      return false;
    }
    set_size(size);
    const uint64_t full = full_size();
    m_values.resize(full);
    log->debug("Lut::load_slow: allocating lut data {}", full);

    const int64_t counter = read_data(reader, path, m_values.data(), full);
    if (counter < 0) return false;
    if (reader.failed()) log->error("Lut::load_slow: read error in {}", path);
    const bool complete = static_cast<uint64_t>(counter) == full && !reader.failed();
    if (use_cache) write_cache_after_parse(cache_path, complete, "load_slow");
    log->debug("counter({}) - get_full_size({})", counter, full);
    if (!complete) log->error("Lut::load_slow: {} of {} lattice values in {}", counter, full, path);
    return complete;
  } catch (const std::exception& e) {
    // Out of memory for a large lattice, mostly: the loading thread must get an answer, not an exception.
    log->error("Lut::load_slow: exception {} ({})", e.what(), path);
  }
  return false;
}

bool lut::load_size_slow(const fbstring& path, unsigned long& count, bool use_cache) {
  auto log = core::log();
  try {
    m_path = path;
    log->debug("Lut::load_size_slow: loading file {}", path);
    const fbstring cache_path = lut_manager::get_cache_filename(path);
    if (use_cache && try_cache(cache_path, "load_size_slow")) {
      count = full_size();
      return true;
    }
    regular_file file(path, true);
    if (file.fd() < 0) {
      log->error("Lut::load_size_slow: failed to open file {} ({})", path, file.error());
      return false;
    }
    line_reader reader(file.fd());
    uint64_t size = m_size;
    const auto pass = find_size(reader, path, size);
    if (pass == size_pass::refused) return false;
    if (pass == size_pass::not_found || size == 0) {
      log->debug("Lut::load_slow: full size 0, abort");
      log->error("Lut::load_size_slow: no LUT_3D_SIZE line in {}", path);
      return false;
    }
    set_size(size);
    count = full_size();
    return true;
  } catch (const std::exception& e) {
    log->error("Lut::load_size_slow: exception {} ({})", e.what(), path);
  }
  return false;
}

}  // namespace kavo::color
