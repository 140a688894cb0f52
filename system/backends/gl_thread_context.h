#pragma once
// Which GL context the calling thread owns. Only threads that bound a context here issue GL calls; the
// backend's functions check with gl_require_context first and, on a thread without one, log the error
// and leave a null object, as their other failure paths do.
#include "system/backends/gl_context_provider.h"

namespace kavo::system {

// Binds `context` to the calling thread (null unbinds). The first binding of a context sets up its
// state: upper-left origin with depth 0..1 (clip control), pack and unpack alignment 1, and GL debug
// output into the process log.
bool gl_bind_thread_context(gl_context_provider& provider, gl_context* context);
void gl_unbind_thread_context(gl_context_provider& provider);

// A debugging switch of the backend: on in debug builds, otherwise when `environment_variable` is "1".
bool gl_debug_switch(const char* environment_variable);

// Synchronous debug output puts each message on the thread and at the call that caused it, but takes
// hardware drivers out of their threaded mode: on in debug builds, with KAVO_GL_DEBUG_SYNC=1, or when
// switched on (tests), for contexts set up from then on.
void set_synchronous_debug_output(bool on);
bool synchronous_debug_output();

// The calling thread's context, or null.
gl_context* gl_current_context();

// True when the calling thread has a context; otherwise logs "{where}: no GL context on this thread"
// and returns false.
bool gl_require_context(const char* where);

}  // namespace kavo::system
