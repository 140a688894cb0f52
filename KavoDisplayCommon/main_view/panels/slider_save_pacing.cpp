/*
 * A save refused by the interval leaves the pending flag set, so a later frame saves it even
 * without a new change.
 */
#include "KavoDisplayCommon/main_view/panels/slider_save_pacing.h"

namespace kd {

bool slider_save_pacing::should_save(bool changed, bool held, clock::time_point now) {
  if (changed) unsaved_ = true;
  if (!unsaved_) return false;
  if (held && last_save_ && now - *last_save_ < interval) return false;
  saved(now);
  return true;
}

void slider_save_pacing::saved(clock::time_point now) {
  last_save_ = now;
  unsaved_ = false;
}

}  // namespace kd
