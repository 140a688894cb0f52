/*
 * Defines the two shared texture handles, which start as 0.
 */
#include "system/gpu/resource_id.h"

namespace kavo::system {

texture texture::empty_2d;
texture texture::empty_3d;

}  // namespace kavo::system
