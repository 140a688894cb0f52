#pragma once
// A window's pixels as the X server holds them (XGetImage), what a screenshot tool would save.
#include "tests/e2e_support/e2e_session.h"

namespace kavo::e2e {

// The whole window as 8-bit RGB; empty when the window is gone, unmapped or not in a true-colour visual.
screenshot capture_window(unsigned long window);

}  // namespace kavo::e2e
