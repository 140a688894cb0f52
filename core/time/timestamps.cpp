#include "core/time/timestamps.h"

#include <cctype>
#include <ctime>

#include <fmt/format.h>

namespace kavo::core::utils {
namespace {

constexpr size_t max_formatted_bytes = 4096;

fbstring format_tm(const std::tm& tm, const char* format) {
  if (*format == '\0') return {};
  // strftime's 0 means both "empty output" and "too small", so grow until the text fits or is absurd.
  for (size_t size = 64; size <= max_formatted_bytes; size *= 4) {
    fbstring buffer(size, '\0');
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"  // the formats are the callers' by design
    const size_t written = std::strftime(buffer.data(), size, format, &tm);
#pragma GCC diagnostic pop
    if (written > 0) {
      buffer.resize(written);
      return buffer;
    }
  }
  return {};
}

fbstring local_text(std::chrono::system_clock::time_point point, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(point);
  std::tm tm{};
  if (localtime_r(&seconds, &tm) == nullptr) return {};
  return format_tm(tm, format);
}

fbstring now_text(const char* format) { return local_text(std::chrono::system_clock::now(), format); }

fbstring date_in_days(int64_t days) {
  return local_text(std::chrono::system_clock::now() + std::chrono::hours(24 * days), "%Y-%m-%d");
}

// "%f" becomes the milliseconds; "%%" is kept for strftime so that "%%f" stays a literal "%f".
fbstring expand_milliseconds(const fbstring& format, int64_t milliseconds) {
  fbstring result;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == 'f') {
        result += fmt::format("{:03d}", milliseconds);
        ++i;
        continue;
      }
      result.push_back('%');
      result.push_back(format[++i]);
      continue;
    }
    result.push_back(format[i]);
  }
  return result;
}

// strptime reads at most four digits of "%Y" and leaves the rest for the next field, so "12345-01-01"
// would parse as the year 1234; a year is taken only when all its digits make 1..9999.
bool leading_year_in_range(const fbstring& text) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;  // as strptime does
  size_t digits = 0;
  int year = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
    if (digits == 4) return false;
    year = year * 10 + (text[at] - '0');
  }
  return year >= 1 && year <= 9999;
}

}  // namespace

fbstring get_timestamp() { return now_text("%Y-%m-%d"); }
fbstring get_year_str() { return now_text("%Y"); }
fbstring get_future_timestamp(int32_t days) { return date_in_days(days); }
fbstring get_past_timestamp(int32_t days) { return date_in_days(-static_cast<int64_t>(days)); }
fbstring get_timestamp_with_time() { return now_text("%Y-%m-%d-%H%M%S"); }
fbstring get_timestamp_only_time() { return now_text("%H:%M:%S"); }
fbstring get_timestamp_only_time_no_colon() { return now_text("%H%M%S"); }

wall_time_point string_to_timepoint(const fbstring& text) {
  std::tm tm{};
  tm.tm_isdst = -1;  // let the calendar decide: 0 would put summer dates an hour off local midnight
  if (leading_year_in_range(text)) strptime(text.c_str(), "%Y-%m-%d", &tm);
  const std::time_t seconds = std::mktime(&tm);
  // Straight to microseconds: the system clock counts nanoseconds, which end in 2262.
  return wall_time_point(std::chrono::seconds(seconds));
}

fbstring timepoint_to_string(wall_time_point point, const fbstring& format) {
  const int64_t micros = point.time_since_epoch().count();
  int64_t seconds = micros / 1'000'000;
  int64_t within = micros % 1'000'000;
  if (within < 0) {  // before the epoch: the second starts earlier, the fraction counts up from it
    within += 1'000'000;
    --seconds;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return {};
  return format_tm(tm, expand_milliseconds(format, within / 1000).c_str());
}

}  // namespace kavo::core::utils
