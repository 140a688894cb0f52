#include "bench/display_road/memory_after_stream.h"

#include <sstream>

#include "bench/display_road/road_common.h"

namespace bench_road {

namespace {
constexpr uint64_t allowance_bytes = 150'000'000;  // 150 MB
constexpr double mib = 1024.0 * 1024.0;
}  // namespace

double seconds_after_stream() {
  const double seconds = env_seconds("KAVO_BENCH_AFTER_S", 0.7);
  return seconds > 0.0 ? seconds : 0.7;
}

std::string memory_after_stream::figures() const {
  std::ostringstream out;
  out << " rss_before_mib=" << static_cast<double>(before) / mib;
  // The second from which the memory stays within the allowance to the end of the readings: a dip
  // under it that the memory climbs back from is not a return.
  int back_at = -1;
  for (size_t s = 0; s < after.size(); ++s) {
    out << " after_s" << s << "_rss_mib=" << static_cast<double>(after[s]) / mib;
    const bool within = before != 0 && after[s] <= before + allowance_bytes;
    if (!within) back_at = -1;
    if (within && back_at < 0) back_at = static_cast<int>(s);
  }
  out << " back_within_150mb_s=" << back_at;
  return out.str();
}

}  // namespace bench_road
