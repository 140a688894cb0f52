/*
 * Decides from a frame's header whether it can be shown, and if so fills in the texture
 * description and the conversion for its upload. layout_of picks the format or a reason for
 * refusal; describe_frame_upload then checks the size and completes the description. The pixels
 * themselves are not read here.
 */
#include "KavoDisplayCommon/display/frame_upload_desc.h"

namespace kd {
namespace {

using kavo::network::pixel_format;
using kavo::system::texture;
using kavo::system::upload_conversion;

struct wire_layout {
  uint32_t texture_format = 0;
  upload_conversion conversion = upload_conversion::none;
  // Points at string literals, so it can be copied into the result without anyone owning it.
  const char* refusal = "";
};

wire_layout layout_of(const kavo::network::image_header& header) {
  // Only the low three bits count as the pixel size: a field of 12 is taken as 4.
  const uint32_t bytes = header.bytes_per_pixel & 7;
  const auto eight_bit = [bytes](uint32_t format) -> wire_layout {
    if (bytes == 4) return {format, upload_conversion::none, ""};
    if (bytes == 3) return {format, upload_conversion::append_opaque_alpha, ""};
    return {0, upload_conversion::none, "8-bit frames carry 3 or 4 bytes per pixel"};
  };
  switch (header.pixel_format) {
    case pixel_format::BGRA_2_10_10_10: return {texture::RGB10A2, upload_conversion::none, ""};
    case pixel_format::RGBA_10_10_10_2: return {texture::RGB10A2, upload_conversion::repack_10_10_10_2, ""};
    case pixel_format::RGB8U: return eight_bit(texture::BGRA8);
    case pixel_format::BGR8U: return eight_bit(texture::RGBA8);
    // Decoded after the upload (frame_uploaded); the texture holds the rows' words as they are.
    case pixel_format::V210: return {texture::RGB10A2, upload_conversion::none, ""};
    default: return {0, upload_conversion::none, "the format is not shown"};
  }
}

}  // namespace

// A V210 frame's texture is narrower than its picture: 1920 pixels are 40 groups and so 1280
// texels, while 1921 start a 41st group and take 1312. The sum is done in 64 bits so that adding
// 47 cannot wrap a 32-bit width.
frame_upload_layout describe_frame_upload(const kavo::network::image_header& header, kavo::system::range payload,
                                          int32_t max_texture_side) {
  frame_upload_layout out;
  const wire_layout layout = layout_of(header);
  // Format 0 marks a refusal, so the caller gets the reason with `shown` still false.
  if (layout.texture_format == 0) {
    out.refusal = layout.refusal;
    return out;
  }
  const auto limit = static_cast<uint32_t>(max_texture_side);
  // The positive test comes first because a limit of 0, meaning unknown, would otherwise refuse
  // each frame that has a size.
  if (max_texture_side > 0 && (header.width > limit || header.height > limit)) {
    out.refusal = "larger than the GPU's textures";
    return out;
  }
  kavo::system::texture_desc& desc = out.desc;
  desc.type = 0;
  desc.render_target = false;
  // A V210 row is 128 bytes per started group of 48 pixels: 32 words of three 10-bit components.
  desc.width = header.pixel_format == pixel_format::V210 ? static_cast<int32_t>((uint64_t{header.width} + 47) / 48 * 32)
                                                         : static_cast<int32_t>(header.width);
  desc.height = static_cast<int32_t>(header.height);
  desc.depth = 1;
  desc.num_mipmaps = 1;
  desc.pixel_format = layout.texture_format;
  desc.sample_count = 1;
  desc.min_filter = desc.mag_filter = 1;
  desc.wrap_u = desc.wrap_v = desc.wrap_w = 1;
  desc.max_anisotropy = 1;
  desc.min_lod = 0.0f;
  desc.max_lod = 1000.0f;
  desc.data = payload;
  desc.double_buffered = true;
  desc.label = "";
  out.conversion = layout.conversion;
  // Set only here, after both early returns, so a refused frame cannot be marked as shown.
  out.shown = true;
  return out;
}

}  // namespace kd
