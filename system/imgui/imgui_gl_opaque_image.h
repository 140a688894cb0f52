#pragma once
// Images whose texels are all opaque (alpha 1), such as the processed picture: the UI renderer draws
// them without blending, which leaves the same pixels, and samples one drawn texel for texel onto the
// target at its texels' centres, which gives each texel as it is where a linear lookup there would
// blend it with neighbours of weight 0. On a software rasteriser a window-sized picture drawn that way
// costs well under the blended, filtered draw, which is most of a UI frame.
#include <imgui.h>

namespace kavo::ui {

// Whether `command` draws one whole image texel for texel: a single quad (six indices), untinted, its
// corners on whole target pixels, its texture coordinates running from (0, 0) at its top-left corner to
// (1, 1) at its bottom-right one, and its size in target pixels the texture's.
bool maps_texel_for_texel(const ImDrawList& list, const ImDrawCmd& command, const ImVec2& clip_offset,
                          const ImVec2& clip_scale, int texture_width, int texture_height);

}  // namespace kavo::ui
