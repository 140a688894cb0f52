#pragma once
// The sliders of a KavoDisplay screenshot, found by how they are drawn: a round light-grey grab at the
// value, with the track's accent-coloured part running from the track's left end up to it. The test
// finds its controls where the layout put them on the real window, as a user's eye does; the item
// locator the in-process UI tests use does not reach into another process.
#include <vector>

#include "tests/e2e_support/e2e_session.h"

namespace kavo::e2e {

struct slider_grab {
  int x = 0;          // the grab's centre, in the window's pixels
  int y = 0;
  int track_left = 0;  // where the accent-coloured part begins: the value 0
  // The x where the slider shows `value`, from this grab's `shown` value: positions run linearly from
  // the track's left end (a few pixels of padding are within the tolerance of a test).
  int x_of(float value, float shown) const {
    return track_left + static_cast<int>(static_cast<float>(x - track_left) * value / shown + 0.5f);
  }
};

// Top first. A slider at its minimum has no accent part and is not found; a hovered grab is drawn
// lighter and may not be.
std::vector<slider_grab> find_slider_grabs(const screenshot& shot);

}  // namespace kavo::e2e
