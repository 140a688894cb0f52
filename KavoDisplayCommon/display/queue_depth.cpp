/*
 * Counts the iterations in a row that found too many frames due, and turns a lasting excess into
 * half-period waits or frames to give back.
 */
#include "KavoDisplayCommon/display/queue_depth.h"

#include <algorithm>

namespace kd {

void queue_depth::restart() {
  over_for = 0;
  fewest_due = 0;
  hurry_left = 0;
}

size_t queue_depth::give_back(size_t due) {
  if (due <= depth) {
    over_for = 0;
    fewest_due = 0;
    return 0;
  }
  fewest_due = over_for == 0 ? due : std::min(fewest_due, due);
  if (++over_for < patience) return 0;
  const size_t excess = fewest_due - depth;
  over_for = 0;
  fewest_due = 0;
  if (excess <= slack) {
    // Fewest due 5: excess 2, so four half-period waits gain two periods.
    hurry_left = static_cast<uint32_t>(2 * excess);
    return 0;
  }
  hurry_left = 0;
  return std::min(excess, due - 1);
}

bool queue_depth::hurry() {
  if (hurry_left == 0) return false;
  --hurry_left;
  return true;
}

}  // namespace kd
