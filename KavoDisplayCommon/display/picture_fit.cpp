/*
 * Scales a picture by the tighter of the two window ratios and splits the space left over evenly.
 */
#include "KavoDisplayCommon/display/picture_fit.h"

namespace kd {

picture_rect fit_picture(float width, float height, float window_width, float window_height) {
  picture_rect fitted;
  // 1920x1080 in 1000x1000: 0.52 < 0.93, so the height is 562.5 and y 218.75.
  if (window_width / width < window_height / height) {
    fitted.width = window_width;
    fitted.height = height * window_width / width;
  } else {
    fitted.width = width * window_height / height;
    fitted.height = window_height;
  }
  fitted.x = (window_width - fitted.width) * 0.5f;
  fitted.y = (window_height - fitted.height) * 0.5f;
  return fitted;
}

}  // namespace kd
