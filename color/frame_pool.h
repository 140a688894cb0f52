#pragma once
// The colour library's pool of asynchronous jobs. Nothing in the library adds work to it; it exists so
// that clients that hand per-frame colour work to threads have one place to join it.
#include "core/tasks/async_pool.h"

namespace kavo::color::frame {

extern core::AsyncPool g_tp;  // "kavo::color::frame", destroyed at process exit

}  // namespace kavo::color::frame
