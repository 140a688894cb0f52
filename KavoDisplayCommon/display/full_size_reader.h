#pragma once
// A reader of the display processing's full-size picture: while one lives, both passes run at the
// frame's own size in 32-bit float (pass_target.h), as the NDI feed needs for the frames it sends.
// The frame processed after its end goes back to the size the view shows. It must not outlive the
// display processing it names. Main thread.
#include "KavoDisplayCommon/display/frame_display.h"

namespace kd {

class full_size_reader {
 public:
  explicit full_size_reader(FrameDisplay& display) : m_display(display) { ++m_display.full_size_readers; }
  ~full_size_reader() { --m_display.full_size_readers; }
  full_size_reader(const full_size_reader&) = delete;
  full_size_reader& operator=(const full_size_reader&) = delete;

 private:
  FrameDisplay& m_display;
};

}  // namespace kd
