#pragma once
// The mask tool's drag as the current UI context sees it: the left button dragged beyond the UI's
// drag threshold, over no UI window. Mouse positions are in the UI's display unit (its display size),
// the unit the main view hands the display processing as the window size.
#include <optional>

#include "KavoDisplayCommon/display/frame_display_params.h"

namespace kd {

// Empty without a current UI context or outside such a drag. Main thread.
std::optional<mask_drag> current_mask_drag();

}  // namespace kd
