#pragma once
// The two eyes of a stereo pair joined side by side into one texture: left eye left, right eye right.
#include "core/fbstring.h"
#include "system/gpu/resource_id.h"

namespace kd {

class StereoSbsBridge {
 public:
  // A render target of (left width + right width) x left height in the left eye's format, from the
  // texture pool; the caller releases it, and keeps its eyes. 0 when it cannot be made, with the reason
  // in `last_error` ("" after a success). Main thread, inside a frame.
  kavo::system::texture convert(kavo::system::texture left, kavo::system::texture right);

  // Built on the first convert and never released here: the owner (or the GPU system's release) does.
  kavo::system::shader shader{};
  kavo::fbstring last_error;

 private:
  kavo::system::texture fail(const char* reason);
};

}  // namespace kd
