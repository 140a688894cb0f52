#pragma once
// The line reader's two passes over a .cube text, shared by the colour library's load_slow and the GPU
// LUT loaders: pass 1 finds the size line, pass 2 reads the data lines that follow it. Both keep the
// DOMAIN_MIN / DOMAIN_MAX lines they meet, and refuse a file that also holds the other kind of table
// (a 1D shaper block in a 3D file, or a 3D lattice after a 1D table).
#include <cstdint>
#include <string_view>

#include "color/lut/line_reader.h"
#include "color/lut/lut_domain.h"
#include "core/fbstring.h"

namespace kavo::color::cube {

// Which table a reader wants, and the name its log lines start with.
struct table_request {
  const char* method;               // "Lut::load_slow", "load_lut_slow_3d", ...
  std::string_view size_keyword;    // LUT_3D_SIZE, or LUT_1D_SIZE for a 1D table
  std::string_view other_keyword;   // the other size keyword: a file that holds it is refused
  const fbstring& path;
};

enum class keyword_result { not_a_keyword, read, refused };

// DOMAIN_MIN / DOMAIN_MAX lines into `domain`, and the other table's size keyword refused, each
// refusal with its error line; other lines are not keyword lines here.
keyword_result read_keyword_line(std::string_view line, const table_request& request, lut_domain& domain);

enum class size_pass { found, not_found, refused };

// Pass 1: the first keyword line of `size_keyword` (after leading blanks) gives the size by the size
// rule of cube_grammar.h; lines that are neither keyword lines nor the size line are skipped, data
// included. A size line the rule refuses refuses the file (a previous size must not apply to it).
size_pass find_size(line_reader& reader, const table_request& request, uint64_t& size, lut_domain& domain);

// Pass 2: up to `points` data lines into `out`, `stride` floats each (3: R, G, B; 4: then 1.0). Returns
// the points stored, or -1 with an error line when the file is refused: the other size keyword, a
// DOMAIN line that is not three finite numbers, or a value that is not a finite number.
int64_t read_points(line_reader& reader, const table_request& request, float* out, uint64_t points, int stride,
                    lut_domain& domain);

// After both passes: false with an error line when a domain's max is not above its min.
bool check_domain(const lut_domain& domain, const table_request& request);

}  // namespace kavo::color::cube
