#pragma once
// A texture read back into CPU memory within the frame, for callers that need one picture a few frames
// later and no transfer thread (tests, screenshots, tools). The application's regular downloads go
// through the texture downloader.
#include <functional>

#include "system/gpu/resource_id.h"
#include "system/range.h"

namespace kavo::system {

// Main thread, inside a frame. `done(dst)` runs on the main thread three frames later with the level-0
// pixels of the texture's current buffer, rows tightly packed. False (logged) for a stale handle, a
// destination smaller than the image, or no deferred queue; outside a frame `done` receives an empty
// range at once.
bool download_texture_data(texture t, range dst, std::function<void(range)> done);

}  // namespace kavo::system
