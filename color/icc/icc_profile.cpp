/*
 * Opens ICC profiles from a file, from memory or from the built-in tables and keeps the Little CMS
 * handle in a shared icc_data. File, memory and table sources all end in open_from_memory, while
 * sRGB is made by Little CMS itself. A source that cannot be opened leaves a null handle, which
 * empty() reports. Copies of a profile share the handle, and the last one to go closes it.
 */
#include "color/icc/icc_profile.h"

#include <lcms2.h>

#include <limits>

#include "color/icc/builtin_profile_bytes.h"
#include "color/icc/lcms_error_log.h"
#include "color/io/regular_file.h"
#include "core/log/log_text.h"
#include "core/log/logger.h"

namespace kavo::color {
namespace {

void* open_from_memory(const void* data, size_t size) {
  // Little CMS takes a 32-bit size, so a larger one is refused here before the cast below could
  // cut it short.
  if (data == nullptr || size == 0 || size > std::numeric_limits<cmsUInt32Number>::max()) return nullptr;
  install_lcms_error_log();
  return cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(size));
}

void* open_builtin(icc_profile_type type) {
  install_lcms_error_log();
  switch (type) {
    case icc_profile_type::sRGB: return cmsCreate_sRGBProfile();
    case icc_profile_type::Rec709_Rec1886: return open_from_memory(Rec709_Rec1886_icc, Rec709_Rec1886_icc_len);
    case icc_profile_type::Rec2020_Rec1886: return open_from_memory(Rec2020_Rec1886_icc, Rec2020_Rec1886_icc_len);
    case icc_profile_type::P3D65: return open_from_memory(P3D65_icc, P3D65_icc_len);
    case icc_profile_type::P3D60: return open_from_memory(P3D60_icc, P3D60_icc_len);
    case icc_profile_type::P3DCI: return open_from_memory(P3DCI_icc, P3DCI_icc_len);
    case icc_profile_type::D65_XYZ: return open_from_memory(D65_XYZ_icc, D65_XYZ_icc_len);
    case icc_profile_type::D65channelscaledXYZ:
      return open_from_memory(D65channelscaledXYZ_icc, D65channelscaledXYZ_icc_len);
  }
  return nullptr;
}

// Relies on the enumerators running without gaps from 0 to D65channelscaledXYZ (7): a cast value
// of -1 or 8 fails. A type added after the last one needs this bound moved.
bool is_known_type(icc_profile_type type) {
  const auto value = static_cast<int32_t>(type);
  return value >= 0 && value <= static_cast<int32_t>(icc_profile_type::D65channelscaledXYZ);
}

}  // namespace

icc_data::~icc_data() {
  if (handle != nullptr) cmsCloseProfile(handle);
  handle = nullptr;
}

icc_profile::icc_profile(const fbstring& path) {
  fbvector<uint8_t> bytes;
  fbstring error;
  if (!read_regular_file(path, max_file_bytes, bytes, error)) {
    core::log()->error("icc_profile::load_from_file: cannot read {}: {}", core::log_text(path), error);
  }
  // Also reached after a failed read; an empty buffer then gives a null handle. Little CMS copies
  // the block it opens, so the local bytes may go afterwards.
  m_data = std::make_shared<icc_data>(open_from_memory(bytes.data(), bytes.size()));
}

icc_profile::icc_profile(const fbvector<uint8_t>& bytes)
    : m_data(std::make_shared<icc_data>(open_from_memory(bytes.data(), bytes.size()))) {}

icc_profile::icc_profile(const void* data, size_t size)
    : m_data(std::make_shared<icc_data>(open_from_memory(data, size))) {}

icc_profile::icc_profile(icc_profile_type type) {
  // An unknown type leaves m_data null, so has_data() is false, whereas a known type that fails to
  // open has data but is still empty().
  if (is_known_type(type)) m_data = std::make_shared<icc_data>(open_builtin(type));
}

icc_profile icc_profile::load_from_file(const fbstring& path) { return icc_profile(path); }
icc_profile icc_profile::load_from_mem(const fbvector<uint8_t>& bytes) { return icc_profile(bytes); }
icc_profile icc_profile::load_from_mem(const void* data, size_t size) { return icc_profile(data, size); }
icc_profile icc_profile::load_from_type(icc_profile_type type) { return icc_profile(type); }

}  // namespace kavo::color
