/*
 * Maps a shared surface's format to the format its header reports and, separately, to the texture
 * and channel exchange its upload uses.
 */
#include "KavoDisplayCommon/texture_share/texture_share_layout.h"

#include "system/gpu/resource_id.h"

namespace kd {

using kavo::network::pixel_format;
using kavo::system::texture;
using kavo::system::upload_conversion;

pixel_format texture_share_wire_format(uint32_t surface_format) {
  switch (surface_format) {
    case texture::BGRA8: return pixel_format::BGR8U;
    case texture::RGB10A2: return pixel_format::BGRA_2_10_10_10;
    case texture::RGBA32F: return pixel_format::RGBA32;
    // RGBA16F and RGBA8 land here too: they report RGB8U yet are shown, so this result does not
    // tell whether a format can be displayed.
    default: return pixel_format::RGB8U;
  }
}

texture_share_layout texture_share_upload_layout(uint32_t surface_format) {
  switch (surface_format) {
    case texture::BGRA8: return {true, texture::RGBA8, upload_conversion::none};
    case texture::RGB10A2: return {true, texture::RGB10A2, upload_conversion::none};
    case texture::RGBA32F: return {true, texture::RGBA32F, upload_conversion::swap_red_blue_float32};
    case texture::RGBA16F: return {true, texture::RGBA16F, upload_conversion::swap_red_blue_float16};
    case texture::RGBA8: return {true, texture::BGRA8, upload_conversion::none};
    // The default value has `shown` false, on which the receiver's on_new_frame drops the frame
    // before any upload.
    default: return {};
  }
}

}  // namespace kd
