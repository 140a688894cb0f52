/*
 * Turns the lines of a .cube text into a size, a domain and lattice points. find_size runs first
 * and leaves the reader just behind the size line, where read_points takes up the data. Both send
 * lines through read_keyword_line, which collects domain values in the caller's lut_domain, so
 * check_domain belongs after both passes. A refusal ends a pass at once with an error line, while
 * unknown or incomplete lines are skipped.
 */
#include "color/lut/cube_passes.h"

#include "color/lut/cube_grammar.h"
#include "core/log/log_text.h"
#include "core/log/logger.h"

namespace kavo::color::cube {

keyword_result read_keyword_line(std::string_view line, const table_request& request, lut_domain& domain) {
  auto log = core::log();
  if (starts_with_keyword(line, request.other_keyword)) {
    log->error("{}: 1D shaper blocks are not supported: {}", request.method, core::log_text(request.path));
    return keyword_result::refused;
  }
  const bool is_min = starts_with_keyword(line, domain_min_keyword);
  if (!is_min && !starts_with_keyword(line, domain_max_keyword)) return keyword_result::not_a_keyword;
  // Parsed into a local array because parse_domain_values may fill part of its output before it
  // fails; `domain` changes only on a full triplet.
  float values[3];
  if (!parse_domain_values(after_keyword(line, is_min ? domain_min_keyword : domain_max_keyword), values)) {
    log->error("{}: invalid domain line in {}: {}",
               request.method, core::log_text(request.path), core::log_text(line));
    return keyword_result::refused;
  }
  float* target = is_min ? domain.min : domain.max;
  for (int c = 0; c < 3; ++c) target[c] = values[c];
  return keyword_result::read;
}

size_pass find_size(line_reader& reader, const table_request& request, uint64_t& size, lut_domain& domain) {
  auto log = core::log();
  std::string_view line;
  while (reader.next(line)) {
    const auto keyword = read_keyword_line(line, request, domain);
    if (keyword == keyword_result::refused) return size_pass::refused;
    // Domain lines are already stored at this point, so those ahead of the size line count as much
    // as those behind it.
    if (keyword == keyword_result::read || !starts_with_keyword(line, request.size_keyword)) continue;
    uint64_t value = 0;
    if (!parse_size_text(after_keyword(line, request.size_keyword), value)) {
      log->error("{}: invalid size line in {}: {}",
                 request.method, core::log_text(request.path), core::log_text(line));
      return size_pass::refused;
    }
    size = value;
    log->debug("{}: lut size found {}", request.method, value);
    return size_pass::found;
  }
  return size_pass::not_found;
}

int64_t read_points(line_reader& reader, const table_request& request, float* out, uint64_t points, int stride,
                    lut_domain& domain) {
  auto log = core::log();
  uint64_t stored = 0;
  std::string_view raw;
  // The count is tested first, so no line past the last point is consumed.
  while (stored < points && reader.next(raw)) {
    const auto line = skip_blanks(raw);
    if (line.empty() || line.front() == '#') continue;
    if (!is_data_start(line.front())) {
      // A repeated size line comes back as not_a_keyword and is ignored: `points` is already
      // fixed.
      const auto keyword = read_keyword_line(line, request, domain);
      if (keyword == keyword_result::refused) return -1;
      if (keyword == keyword_result::not_a_keyword)
        log->debug("{}: ignoring line: {}", request.method, core::log_text(raw));
      continue;
    }
    float triplet[3];
    const values_read got = parse_values(line, triplet);
    if (got.not_finite) {
      log->error("{}: a value that is not a finite number in {}: {}",
                 request.method, core::log_text(request.path), core::log_text(raw));
      return -1;
    }
    // A short line stores nothing, so the total reveals it: for N = 2, eight data lines of which
    // one holds two values return 7, not 8.
    if (got.count != 3) {
      log->debug("{}: Parsing error (got {} values): {}", request.method, got.count, core::log_text(raw));
      continue;
    }
    // With a stride of 4, point 2 starts at float 8; `out` must hold points * stride floats.
    float* point = out + stored * static_cast<uint64_t>(stride);
    point[0] = triplet[0];
    point[1] = triplet[1];
    point[2] = triplet[2];
    if (stride == 4) point[3] = 1.0f;
    ++stored;
  }
  if (stored == points) log->debug("{}: reached the get_ful_size()", request.method);
  return static_cast<int64_t>(stored);
}

// Tested late because the two limits arrive on separate lines: a DOMAIN_MIN of 1 would look wrong
// against the default maximum of 1 until DOMAIN_MAX 2 is read.
bool check_domain(const lut_domain& domain, const table_request& request) {
  if (is_usable(domain)) return true;
  core::log()->error("{}: DOMAIN_MAX must lie above DOMAIN_MIN on every channel in {}",
                     request.method, core::log_text(request.path));
  return false;
}

}  // namespace kavo::color::cube
