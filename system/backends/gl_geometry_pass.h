#pragma once
// Encoding geometry passes on GL: the render pass's steps with the builder's vertices (position,
// texture coordinates, colour) in a vertex slot and one draw per draw record, each with its own
// texture (the render system's white texture for 0). With the built-in program the pass's pixel
// coordinates map to the screen with row 0 at the top.
#include "system/geometry/geometry_builder.h"
#include "system/passes/geometry_pass_desc.h"

namespace kavo::system {

class render_system;

// Always into the frame's command buffer. Failures are logged and end the pass without drawing; so
// does a draw that reaches past the vertices it was given.
void render_pass_geometry_backend(render_system* renderer, const render_pass_geom_desc& desc,
                                  const render_pass_geometry_data& geometry);

}  // namespace kavo::system
