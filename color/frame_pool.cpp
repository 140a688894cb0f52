/*
 * Defines the one pool object that the library's clients share.
 */
#include "color/frame_pool.h"

namespace kavo::color::frame {

core::AsyncPool g_tp("kavo::color::frame");

}  // namespace kavo::color::frame
