#pragma once
// The pieces of the .cube grammar that every reader of the system shares (the colour library's line
// and single-pass readers and the GPU LUT loaders), so that they accept and refuse the same files.
#include <cstdint>
#include <string_view>

#include "color/lut/lut_domain.h"

namespace kavo::color::cube {

inline constexpr std::string_view size_keyword = "LUT_3D_SIZE";
// A 1D table, or the shaper block of a 1D + 3D file: its lines look like lattice data, so a file with
// one cannot be read as a 3D LUT (nor a 3D file as a 1D table).
inline constexpr std::string_view shaper_keyword = "LUT_1D_SIZE";
inline constexpr std::string_view domain_min_keyword = "DOMAIN_MIN";
inline constexpr std::string_view domain_max_keyword = "DOMAIN_MAX";

// The line after leading TAB, CR and SPACE.
std::string_view skip_blanks(std::string_view line);

// True when the line's first word (after blanks) is `keyword`, in any case: other readers of the format
// (OpenColorIO among them) take "lut_3d_size" or "domain_min" as well, so a file written that way must
// not have its size or domain skipped here, nor a lowercase shaper block read as lattice points.
bool starts_with_keyword(std::string_view line, std::string_view keyword);

// The rest of a keyword line after its keyword (blanks before the keyword skipped).
std::string_view after_keyword(std::string_view line, std::string_view keyword);

// The size rule of every reader: after the keyword, one positive whole number in decimal with an
// optional "+", then only blanks or a comment ("#" and what follows). A sign of minus, a fraction, a
// second number or any other text is refused, so no reader guesses a lattice from a damaged line; so
// is a number beyond 64 bits. A size the rule takes still has to lie within the reader's limits.
bool parse_size_text(std::string_view after_keyword, uint64_t& size);

// The first character of a data line (after blanks): a digit, "-", "." or the N of a NaN, which then
// refuses the file.
bool is_data_start(char c);

struct values_read {
  int count = 0;
  // A value that is not a finite number (NaN or infinity tokens, or a number beyond float range):
  // such a file is refused, since a lattice point holding one has no colour.
  bool not_finite = false;
};

// The line reader's data rule for a line that starts with a digit, "-", ".", "N" or "n": up to three
// values separated by TAB or SPACE; reading stops at the first text that is not a number.
values_read parse_values(std::string_view line, float out[3]);

// A DOMAIN_MIN or DOMAIN_MAX line's values: exactly three finite numbers, then only blanks.
bool parse_domain_values(std::string_view after_keyword, float out[3]);

}  // namespace kavo::color::cube
