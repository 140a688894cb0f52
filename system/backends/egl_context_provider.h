#pragma once
// Headless GL: every context from one EGL display on the surfaceless platform (or the first EGL device
// when the surfaceless platform is missing), without any surface. Used by tests, benchmarks, tools and
// the plug-in inside a host.
#include <memory>

#include "system/backends/gl_context_provider.h"

namespace kavo::system {

// Opens the display and makes the main context (GL 4.5 core); null with a logged error when EGL or the
// GL version is not available. Call on the thread that is to be the main GL thread; the main context
// is not bound by this call.
std::unique_ptr<gl_context_provider> create_egl_context_provider();

}  // namespace kavo::system
