/*
 * Keeps process-wide render counts in atomics, without a lock, and logs a sample of them. Renders
 * that run at once can therefore log left and right totals that do not add up to the total.
 */
#include "OFX/src/render_eye_statistics.h"

#include <atomic>
#include <cstdint>

#include "core/log/logger.h"

namespace {
std::atomic<uint64_t> s_renders{0};
std::atomic<uint64_t> s_left_renders{0};
std::atomic<uint64_t> s_right_renders{0};
}  // namespace

void count_render_eye(int raw_eye, bool provided, double time, bool thumbnail) {
  const bool right = raw_eye == 1;
  const uint64_t total = s_renders.fetch_add(1) + 1;
  const uint64_t left = right ? s_left_renders.load() : s_left_renders.fetch_add(1) + 1;
  const uint64_t rights = right ? s_right_renders.fetch_add(1) + 1 : s_right_renders.load();
  // The right eye has its own limit of eight lines, so a first right render after 1000 left ones
  // is still logged.
  if (total % 120 == 0 || total < 9 || (right && rights < 9))
    kavo::core::log()->info("OFX eyeToRender raw={} ({}, {}) time={} totals left/default={} right={} thumb={}", raw_eye,
                            right ? "RIGHT" : "LEFT/default", provided ? "provided" : "defaulted", time, left, rights,
                            thumbnail);
}
