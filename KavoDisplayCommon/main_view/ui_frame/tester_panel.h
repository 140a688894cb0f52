#pragma once
// What the Tester window keeps for the life of the view: the settings it edits and hands to the
// test-pattern source, and its timing rings. Closing the window or stopping the source keeps both.
#include "KavoDisplayCommon/main_view/ui_frame/tester_statistics.h"
#include "KavoDisplayCommon/tester/tester_settings.h"

namespace kd {

struct tester_panel_state {
  // The source's own starting settings; they reach it only through update_settings.
  TesterSettings settings;
  tester_timing timing;
};

}  // namespace kd
