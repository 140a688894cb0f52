#pragma once
// KavoDisplay's Display card as the e2e tests reach it: the program started and watched until its
// window shows the card's sliders (Gamma above Gain) in the same place in two frames it drew, so the
// first frames' layout is over and the grabs are still; a click on a slider's track, as a user sets a
// value.
#include <chrono>
#include <vector>

#include "tests/e2e_settings/slider_grabs.h"
#include "tests/e2e_settings/x_test_pointer.h"
#include "tests/e2e_support/e2e_session.h"

namespace kavo::e2e {

// The sliders' grabs, top first; empty when the program did not start or showed none within `limit`.
std::vector<slider_grab> start_showing_sliders(display_process& app, const display_options& options,
                                               std::chrono::milliseconds limit = std::chrono::seconds(60));
// The same for a running program, once the grabs are drawn still (a grab the pointer left fades back
// to its resting grey over some frames).
std::vector<slider_grab> sliders_shown(display_process& app, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Presses and releases button 1 at (x, y) of the window, with pauses that slow frames still see apart,
// then moves the pointer off the card (`rest_x`, `rest_y`), where it hovers no control.
void click_at(x_test_pointer& pointer, unsigned long window, int x, int y, int rest_x, int rest_y);

}  // namespace kavo::e2e
