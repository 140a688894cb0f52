#pragma once
// The "System Audio Capture" window: the capture's status, the choice of source, start and stop, live
// level meters and the output device. The Audio card opens it by setting s_show_window; the main
// view's UI frame calls draw every frame. Main thread only, inside a UI frame.
#include "KavoDisplayCommon/audio/audio_meter.h"

namespace kd {

class SystemAudioCaptureWnd {
 public:
  // Draws the window while s_show_window is set; returns s_show_window after drawing (false once the
  // window was closed, or when capture is unavailable: then the window closes itself).
  static bool draw();

  static inline bool s_show_window = false;
  // The bars' shown values. They decay only while the meters are drawn, so a meter shown again starts
  // from what it showed last.
  static inline audio_meter_state s_meter_state;
};

}  // namespace kd
