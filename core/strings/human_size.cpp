/*
 * Picks the largest fitting unit for a byte count and prints it with two decimals.
 */
#include "core/strings/human_size.h"

#include "core/strings/string_ring.h"

namespace kavo::core::utils {

const char* human_size(uint64_t bytes) {
  constexpr uint64_t kib = 1024, mib = kib * 1024, gib = mib * 1024, tib = gib * 1024;
  double value = 0;
  const char* unit = "B";
  if (bytes <= kib) {
    value = static_cast<double>(bytes);
  } else if (bytes < mib) {
    value = static_cast<double>(bytes) / 1024.0;
    unit = "KB";
  } else if (bytes < gib) {
    value = static_cast<double>(bytes >> 10) / 1024.0;
    unit = "MB";
  } else if (bytes < tib) {
    // The shift drops whatever is below 1 MB before the division: 1610612736 bytes become 1536,
    // printed as "1.50 GB".
    value = static_cast<double>(bytes >> 20) / 1024.0;
    unit = "GB";
  } else {
    value = static_cast<double>(bytes >> 30) / 1024.0;
    unit = "TB";
  }
  return string_utils::string_fmt("%.02lf %s", value, unit);
}

}  // namespace kavo::core::utils
