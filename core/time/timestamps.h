#pragma once
// Dates and times as text, for file names and logs. Local forms use the process's time zone (TZ).
#include <chrono>
#include <cstdint>

#include "core/fbstring.h"

namespace kavo::core::utils {

using wall_time_point = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

fbstring get_timestamp();                            // today, "%Y-%m-%d"
fbstring get_year_str();                             // "%Y"
fbstring get_future_timestamp(int32_t days);         // the date days x 24 h from now, "%Y-%m-%d"
fbstring get_past_timestamp(int32_t days);           // the date days x 24 h ago, "%Y-%m-%d"
fbstring get_timestamp_with_time();                  // "%Y-%m-%d-%H%M%S"
fbstring get_timestamp_only_time();                  // "%H:%M:%S"
fbstring get_timestamp_only_time_no_colon();         // "%H%M%S"

// Local midnight of a "%Y-%m-%d" date, summer time included. Fields that do not parse stay zero, which
// the calendar normalises (a text that is no date gives local midnight of 1899-12-31). A year outside
// 1..9999 is refused the same way, whatever follows it.
wall_time_point string_to_timepoint(const fbstring& text);

// `point` in UTC through strftime; "%f" stands for the milliseconds within the second, three digits.
fbstring timepoint_to_string(wall_time_point point, const fbstring& format);

}  // namespace kavo::core::utils
