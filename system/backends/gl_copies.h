#pragma once
// The GL backend's frame-bound byte moves: a one-shot readback of a texture into CPU memory within the
// frame, and the texture lookup of the asynchronous texture API. The thread-based, row-aligned
// download path of the application belongs to the texture downloader.
#include <functional>

#include "system/gpu/resource_id.h"
#include "system/gpu/texture_desc.h"
#include "system/range.h"

namespace kavo::system {

class render_system;
class texture_pool;
struct texture_data;

// Main thread, inside a frame: packs level 0 (slice 0) of the texture's current buffer into a staging
// buffer of tightly packed rows as part of the frame's work, and three frames later (the deferred
// queue, main thread) copies it into `dst` and calls `done(dst)`.
// Refused (false, `done` not called) when `dst` is smaller than width x height x bytes per pixel, the
// format has no byte size, or the deferred queue is not running. Outside a frame nothing can be read:
// `done` receives an empty range at once and the result is false.
bool download_texture_data_backend(render_system* renderer, texture_data* slot, range dst,
                                   std::function<void(range)> done);

// A free pooled texture matching `desc`, else a new one with the `pooled` flag; GL answers at once, so
// `*pending` (when given) is set to false.
texture get_texture_async_backend(texture_pool* pool, const texture_desc& desc, bool* pending);

}  // namespace kavo::system
