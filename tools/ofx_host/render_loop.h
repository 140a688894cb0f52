#pragma once
// kavo-ofx-host's frames: the source pattern rendered through an effect instance at the command's rate,
// paused and resumed by signal, stopped by the stop flag or after the command's frame count.
#include <atomic>

#include "tools/ofx_host/command_options.h"
#include "tools/ofx_host/ofx_host.h"

namespace kavo::ofx_host {

struct render_controls {
  const std::atomic<bool>& stop;
  const std::atomic<bool>& paused;
};

// The command's exit status: 0, or 1 when a render failed, the render log could not be written or
// (with check_output) an output differed from its rendered image.
int render_frames(instance& effect, const command_options& options, const render_controls& controls);

}  // namespace kavo::ofx_host
