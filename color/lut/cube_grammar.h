#pragma once
// The pieces of the .cube grammar that both readers share.
#include <cstdint>
#include <string_view>

namespace kavo::color::cube {

inline constexpr std::string_view size_keyword = "LUT_3D_SIZE";
// A 1D shaper block: its lines look like lattice data, so a file with one cannot be read as a 3D LUT.
inline constexpr std::string_view shaper_keyword = "LUT_1D_SIZE";

// The line after leading TAB, CR and SPACE.
std::string_view skip_blanks(std::string_view line);

// True when the line's first word (after blanks) is `keyword`.
bool starts_with_keyword(std::string_view line, std::string_view keyword);

enum class size_text_result { number, no_digit, not_a_number };

// The line reader's size rule: from the first digit after the keyword to the end of the line, trimmed,
// the whole text must be a decimal number.
size_text_result parse_size_text(std::string_view after_keyword, uint64_t& size);

// The line reader's data rule for a line that starts with a digit, "-", ".", "N" or "n": up to three
// values; NaN-like tokens and infinities count as 0. Returns how many were read.
int parse_values(std::string_view line, float out[3]);

}  // namespace kavo::color::cube
