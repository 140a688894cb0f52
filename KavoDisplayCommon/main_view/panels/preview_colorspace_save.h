#pragma once
// The window colour space the preview asks for, saved as `preview_colorspace`.
namespace kavo {
class app;
}

namespace kd {

// Clamps `value` to 0..2 (0 unmanaged, 1 Rec.709, 2 sRGB), hands it to the shell (`shell` may be null:
// the setting only), writes it into a freshly read config.ini and returns the clamped value. On X11 the
// shell only records it: the compositor manages no colour space.
int save_preview_colorspace(kavo::app* shell, int value);

}  // namespace kd
