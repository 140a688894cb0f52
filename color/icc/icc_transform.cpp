#include "color/icc/icc_transform.h"

#include <lcms2.h>

#include "color/icc/lcms_error_log.h"
#include "core/log/debug_assert.h"
#include "core/log/logger.h"

namespace kavo::color {
namespace {

bool has_alpha(icc_image_format format) {
  return format == icc_image_format::rgba_f32 || format == icc_image_format::rgba_u8;
}

}  // namespace

uint32_t convert_format(icc_image_format format) {
  switch (format) {
    case icc_image_format::rgba_f32: return TYPE_RGBA_FLT;
    case icc_image_format::rgb_u8: return TYPE_RGB_8;
    case icc_image_format::rgba_u8: return TYPE_RGBA_8;
    case icc_image_format::rgb_f32: break;
  }
  return TYPE_RGB_FLT;
}

uint32_t bytes_per_pixel(icc_image_format format) {
  switch (format) {
    case icc_image_format::rgba_f32: return 16;
    case icc_image_format::rgb_u8: return 3;
    case icc_image_format::rgba_u8: return 4;
    case icc_image_format::rgb_f32: break;
  }
  return 12;
}

icc_transform_data::~icc_transform_data() {
  if (handle != nullptr) cmsDeleteTransform(handle);
}

icc_transform::icc_transform(const icc_profile& profile_in, const icc_profile& profile_out,
                             icc_image_format format)
    : m_data(std::make_shared<icc_transform_data>(nullptr)), m_format(format) {
  // An empty profile comes from a user's file, not from a bug: the caller gets an unusable transform.
  if (!KAVO_LOG_UNLESS(!profile_in.empty(), "empty profile")) return;
  if (!KAVO_LOG_UNLESS(!profile_out.empty(), "empty profile")) return;
  install_lcms_error_log();
  const cmsUInt32Number type = convert_format(format);
  // Without COPY_ALPHA Little CMS leaves the extra channel of the output untouched, so the alpha that
  // the RGBA formats promise to pass through would be whatever the output buffer held.
  const cmsUInt32Number flags = has_alpha(format) ? cmsFLAGS_COPY_ALPHA : 0;
  cmsHTRANSFORM handle =
      cmsCreateTransform(profile_in.handle(), type, profile_out.handle(), type, INTENT_PERCEPTUAL, flags);
  if (handle == nullptr) core::log()->error("icc_transform::create: Little CMS refused the profiles");
  m_data->handle = handle;
}

icc_transform icc_transform::create(const icc_profile& profile_in, const icc_profile& profile_out,
                                    icc_image_format format) {
  return icc_transform(profile_in, profile_out, format);
}

bool icc_transform::transform(const void* in, void* out, int count) const {
  if (!KAVO_LOG_UNLESS(m_data != nullptr, "empty data")) return false;
  if (m_data->handle == nullptr) return false;
  if (count < 0) {
    core::log()->error("icc_transform::transform: negative pixel count {}", count);
    return false;
  }
  if (count == 0) return true;
  cmsDoTransform(m_data->handle, in, out, static_cast<cmsUInt32Number>(count));
  return true;
}

}  // namespace kavo::color
