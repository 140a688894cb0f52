#pragma once
// A context of the plug-in's own in the share group of the host's current context, for the plug-in's
// completion thread: made on the render thread from the host's current EGL or GLX context (whichever
// the host uses: one process does not mix them), then made current on the completion thread. GL
// objects are shared between the two; container objects are not, and the completion thread uses none.
//
// The host's windowing library is looked up among the libraries already loaded, never loaded here, so a
// host of the other kind never has it pulled in. With GLX the host's X display is used from the
// completion thread too, which Xlib allows when the host has called XInitThreads, as threaded GL hosts do.
#include <memory>
#include <string>

class gl_side_context {
 public:
  virtual ~gl_side_context() = default;  // destroys the context; it must not be current anywhere
  virtual bool make_current() = 0;
  virtual void release_current() = 0;
  virtual const char* kind() const = 0;  // "EGL" or "GLX"
};

// The host's context current on this thread, as an opaque handle; null when none is.
void* current_host_context();

// Null with the reason in `why` when no context can be made beside the host's.
std::unique_ptr<gl_side_context> make_side_context(std::string& why);
