/*
 * Turns the display's settings and a mask drag into the uniform block the image pass reads. It
 * calls nothing on the GPU and keeps no state, so the same arguments give the same block.
 */
#include "KavoDisplayCommon/display/frame_display_params.h"

namespace kd {

// Written as `>=` so that NaN, which fails the comparison, takes the floor just as 0 does.
float usable_gamma(float gamma) { return gamma >= min_gamma ? gamma : min_gamma; }

image_pass_params make_image_pass_params(const image_pass_settings& settings, int32_t width, int32_t height,
                                         const std::optional<mask_drag>& drag, float window_width,
                                         float window_height) {
  image_pass_params params{};
  params.image_size[0] = static_cast<float>(width);
  params.image_size[1] = static_cast<float>(height);
  params.gamma = usable_gamma(settings.gamma);
  params.gain = settings.gain;
  params.output_blanking = settings.output_blanking;
  params.use_lut = settings.use_lut ? 1 : 0;
  // In double, so that the 0..1 domain gives a scale of exactly 1 and the lookup today's coordinates.
  const kavo::color::lut_domain domain =
      kavo::color::is_usable(settings.lut_domain) ? settings.lut_domain : kavo::color::lut_domain{};
  // A domain of -0.5 to 1.5 gives a minimum of -0.5 and a scale of 0.5, so a colour of 1.0 lands
  // at 0.75.
  for (int c = 0; c < 3; ++c) {
    params.lut_domain_min[c] = domain.min[c];
    params.lut_domain_scale[c] =
        static_cast<float>(1.0 / (static_cast<double>(domain.max[c]) - static_cast<double>(domain.min[c])));
  }
  params.lut_domain_min[3] = 0.0f;
  params.lut_domain_scale[3] = 1.0f;
  params.mode = settings.mode;
  // Without a drag the mask fields, use_mask included, keep the zeros of `params{}`.
  if (drag) {
    const picture_rect picture = fit_picture(params.image_size[0], params.image_size[1], window_width, window_height);
    const float origin[2] = {picture.x, picture.y};
    const float size[2] = {picture.width, picture.height};
    // With the picture at x 100 and 800 wide, a start at x 300 gives 0.25. Corners outside the
    // picture fall outside 0..1, and the start may exceed the end: the shader sorts them.
    for (int axis = 0; axis < 2; ++axis) {
      params.mask_a[axis] = (drag->start[axis] - origin[axis]) / size[axis];
      params.mask_b[axis] = (drag->end[axis] - origin[axis]) / size[axis];
    }
    params.use_mask = 1;
    params.mask_opacity = settings.mask_opacity;
  }
  return params;
}

}  // namespace kd
