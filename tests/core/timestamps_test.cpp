/*
 * Checks the conversion between date texts and time points, which is uneven on purpose: dates are
 * read as local midnight, but time points are written in UTC. A fixture sets a fixed time zone so
 * the expected values hold on any machine, then restores the previous one. The texts made from the
 * current time are tested for shape and for agreement with each other, since their values change.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <string>

#include "core/time/timestamps.h"

namespace {
using namespace kavo;
using namespace kavo::core::utils;
using std::chrono::microseconds;

// Central European time without relying on installed zone files: +1 h, +2 h in summer.
class central_european_time : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    if (tz) saved = tz;
    // In this notation the sign counts westward, so -1 is one hour ahead of UTC. Summer time runs
    // from the last Sunday of March, at the default 02:00, to the last Sunday of October at 03:00.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // The C library keeps the zone it has read, so it must be told about a changed TZ, here and
    // after the restore.
    tzset();
  }
  void TearDown() override {
    if (saved) {
      setenv("TZ", saved->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> saved;
};

// The cast cuts toward zero, which is exact for the whole-second midnight it is used on.
int64_t utc_seconds(const wall_time_point& p) {
  return std::chrono::duration_cast<std::chrono::seconds>(p.time_since_epoch()).count();
}

TEST_F(central_european_time, dates_parse_to_local_midnight_in_winter_and_summer) {
  const struct {
    const char* text;
    const char* expected_utc;
  } cases[] = {
      {"2024-01-15", "2024-01-14 23:00:00"},
      {"2024-07-01", "2024-06-30 22:00:00"},  // summer time: two hours ahead of UTC
      {"2024-03-31", "2024-03-30 23:00:00"},  // the change happens at 02:00, after midnight
      {"not a date", "1899-12-30 23:00:00"},  // the zeroed calendar: local midnight of 1899-12-31
      // Years past 2262 leave a nanosecond clock; the ends of 1..9999 hold, the rest is refused.
      {"2300-01-01", "2299-12-31 23:00:00"},
      {"9999-12-31", "9999-12-30 23:00:00"},
      {"0001-01-02", "1-01-01 23:00:00"},
      {"0000-06-15", "1899-12-30 23:00:00"},
      {"10000-01-01", "1899-12-30 23:00:00"},  // not the year 1000 with the rest unread
      {"99999999999999999999-01-01", "1899-12-30 23:00:00"},
  };
  // Refused texts do not throw. They all give the same point, 1899-12-30 23:00:00 in UTC, which a
  // real date of 1899-12-31 would give as well.
  for (const auto& c : cases) {
    EXPECT_EQ(timepoint_to_string(string_to_timepoint(c.text), "%Y-%m-%d %H:%M:%S"), c.expected_utc) << c.text;
  }
}

TEST_F(central_european_time, timepoints_format_in_utc_with_milliseconds) {
  const struct {
    int64_t micros;
    const char* format;
    const char* expected;
  } cases[] = {
      {0, "%Y-%m-%d %H:%M:%S", "1970-01-01 00:00:00"},
      {1'234'567, "%H:%M:%S.%f", "00:00:01.234"},
      {86'399'999'999, "%H:%M:%S.%f", "23:59:59.999"},
      {-1, "%Y-%m-%d %H:%M:%S.%f", "1969-12-31 23:59:59.999"},
      {5'000, "%f ms, %%f", "005 ms, %f"},
      {0, "", ""},
  };
  // Milliseconds are cut, not rounded: 1,234,567 microseconds end in .234. Before 1970 the cut
  // still goes toward the past, so -1 belongs to the last second of 1969. A doubled percent sign
  // keeps "%f" as text.
  for (const auto& c : cases) {
    EXPECT_EQ(timepoint_to_string(wall_time_point(microseconds(c.micros)), c.format), c.expected)
        << c.micros << " " << c.format;
  }
}

TEST_F(central_european_time, summer_midnight_is_midnight_in_local_text_too) {
  const auto point = string_to_timepoint("2024-07-01");
  const std::time_t t = utc_seconds(point);
  std::tm local{};
  // Asks the C library for the local time, so the parser is checked without the UTC formatter.
  ASSERT_NE(localtime_r(&t, &local), nullptr);
  EXPECT_EQ(local.tm_hour, 0);
  EXPECT_EQ(local.tm_mday, 1);
}

TEST(timestamps, local_texts_have_their_shapes_and_agree) {
  const struct {
    std::string text;
    const char* pattern;
  } cases[] = {
      {get_timestamp(), R"(\d{4}-\d{2}-\d{2})"},
      {get_year_str(), R"(\d{4})"},
      {get_timestamp_with_time(), R"(\d{4}-\d{2}-\d{2}-\d{6})"},
      {get_timestamp_only_time(), R"(\d{2}:\d{2}:\d{2})"},
      {get_timestamp_only_time_no_colon(), R"(\d{6})"},
      {get_future_timestamp(400), R"(\d{4}-\d{2}-\d{2})"},
  };
  // The whole text must match, so extra characters fail too. This test runs in whatever zone the
  // process has, and the shapes hold in all of them.
  for (const auto& c : cases) EXPECT_TRUE(std::regex_match(c.text, std::regex(c.pattern))) << c.text;

  // Taken around the other calls, so a change of date in between cannot make them differ.
  const auto before = get_timestamp();
  const auto today = get_future_timestamp(0);
  const auto past_minus = get_past_timestamp(-1);
  const auto tomorrow = get_future_timestamp(1);
  const auto after = get_timestamp();
  // If midnight passed between the calls, the comparisons are skipped because the texts may belong
  // to different days.
  if (before == after) {
    EXPECT_EQ(today, before);
    EXPECT_EQ(past_minus, tomorrow);
    // With fixed-width year, month and day, comparing the texts is comparing the dates.
    EXPECT_GT(tomorrow, today);
    EXPECT_LT(get_past_timestamp(1), today);
    EXPECT_EQ(get_year_str(), today.substr(0, 4));
  }
}

}  // namespace
