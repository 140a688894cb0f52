#pragma once
// Encoding a render pass from above the backend: the render system's frame state and the backend's
// vertex state are set up once (render_pass_init / render_pass_release, at render-system start and
// release, main thread), and every pass goes to the backend with the render system as context.
#include <functional>

#include "system/passes/render_pass_desc.h"

namespace kavo::system {

class render_system;

void render_pass(const render_pass_desc& desc);
void render_pass_init();
void render_pass_release();

}  // namespace kavo::system
