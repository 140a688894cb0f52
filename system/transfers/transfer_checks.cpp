/*
 * Decides by arithmetic alone whether an upload or a readback may go ahead, and hands back the
 * sizes the transfer then needs. An upload's description passes through ever narrower checks, with
 * the conversion table consulted for the source texel size, and 0 stands for refusal. A readback
 * is resolved against the size of its mip level, and `out` is written only once the region has
 * passed. No state is kept between calls.
 */
#include "system/transfers/transfer_checks.h"

#include <algorithm>

#include "system/gpu/texture_sizes.h"

namespace kavo::system {

uint64_t upload_request_bytes(const texture_desc& desc, upload_conversion conversion) {
  if (desc.data.data == nullptr || desc.width <= 0 || desc.height <= 0 || desc.type > 1) return 0;
  if (desc.depth <= 0 || desc.usage != 1 || desc.sample_count != 1) return 0;
  if (desc.pixel_format < 1 || desc.pixel_format > texture::last_sized_format) return 0;
  if (desc.type == 0 && desc.depth != 1) return 0;
  const int32_t pixel_bytes = texture_pixelformat_bytesize(desc.pixel_format);
  if (pixel_bytes <= 0) return 0;
  // The conversion sets what the caller must supply, the format what is returned:
  // append_opaque_alpha on a 2x2 image of a 4-byte format needs 12 source bytes and yields 16.
  const uint32_t source_pixel_bytes = upload_source_texel_bytes(conversion, static_cast<uint32_t>(pixel_bytes));
  if (source_pixel_bytes == 0) return 0;
  // Each factor is checked before it multiplies, so no step can overflow before the limit is seen.
  uint64_t texels = static_cast<uint64_t>(desc.width);
  const uint64_t factors[] = {static_cast<uint64_t>(desc.height), static_cast<uint64_t>(desc.type == 1 ? desc.depth : 1)};
  for (uint64_t factor : factors) {
    // No factor is 0 here, since height and depth were checked above. 65536 x 65536 stops at the
    // height: 65536 exceeds 2147483647 / 65536 = 32767.
    if (texels > max_upload_bytes / factor) return 0;
    texels *= factor;
  }
  if (texels > max_upload_bytes / static_cast<uint64_t>(pixel_bytes)) return 0;
  // The source texels are never larger than the texture's, so their count cannot overflow either.
  return desc.data.size >= texels * source_pixel_bytes ? texels * static_cast<uint64_t>(pixel_bytes) : 0;
}

bool compute_readback_region(const texture_desc& desc, uint32_t mip_level, int32_t x, int32_t y, int32_t width,
                             int32_t height, readback_region& out) {
  const int32_t pixel_bytes = texture_pixelformat_bytesize(desc.pixel_format);
  const uint32_t levels = static_cast<uint32_t>(std::max(desc.num_mipmaps, 1));
  // The bound of 31 holds whatever `num_mipmaps` says, because shifting a 32-bit value by 32 or
  // more is undefined.
  if (pixel_bytes <= 0 || desc.width <= 0 || desc.height <= 0 || mip_level >= levels || mip_level >= 31) {
    return false;
  }
  const int32_t level_width = std::max(desc.width >> mip_level, 1);
  const int32_t level_height = std::max(desc.height >> mip_level, 1);
  // One zero replaces both sizes, but x and y stay, so a nonzero origin then fails the bounds
  // check.
  if (width == 0 || height == 0) {
    width = level_width;
    height = level_height;
  }
  if (x < 0 || y < 0 || width < 0 || height < 0) return false;
  // Summed in 64 bits, so an x near the int32 maximum cannot wrap round and pass.
  if (int64_t{x} + width > level_width || int64_t{y} + height > level_height) return false;
  out.x = x;
  out.y = y;
  out.width = width;
  out.height = height;
  out.bytes_per_pixel = pixel_bytes;
  out.row_bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(pixel_bytes);
  // Rounds up: 100 texels of 4 bytes are 400 bytes, (400 + 63) / 64 = 7, so 448.
  out.aligned_row_bytes = (out.row_bytes + readback_row_alignment - 1) / readback_row_alignment * readback_row_alignment;
  out.rows = static_cast<uint32_t>(height);
  return true;
}

}  // namespace kavo::system
