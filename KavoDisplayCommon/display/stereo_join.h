#pragma once
// The two eyes of a stereo frame meet here after their uploads: the state the two upload completions
// share (freed with the last of them), and the header of the side-by-side frame they become.
#include <atomic>

#include "network/wire/image_header.h"
#include "system/gpu/resource_id.h"

namespace kd {

// The left eye's header, as wide as both eyes side by side, marked side by side and no longer as one
// eye.
kavo::network::image_header joined_stereo_header(const kavo::network::image_header& left,
                                                 const kavo::network::image_header& right);

struct stereo_join {
  stereo_join(const kavo::network::image_header& left, const kavo::network::image_header& right)
      : header(joined_stereo_header(left, right)) {
    eye_headers[0].copy_from(left);
    eye_headers[1].copy_from(right);
  }

  // Stores eye 0 (left) or 1 (right); 0 marks the join failed. True for the second eye to arrive,
  // whose caller finishes the join and sees both eyes. Any thread: an eye the uploader dropped arrives
  // on the thread that dropped it. Each eye is delivered once.
  bool deliver(int eye, kavo::system::texture t);

  kavo::network::image_header header;
  kavo::network::image_header eye_headers[2];  // each eye's own, for a decode before the join
  kavo::system::texture eyes[2]{};
  std::atomic<int> completed{0};
  std::atomic<bool> failed{false};
};

}  // namespace kd
