#pragma once
// ICC profiles over Little CMS: a shared, immutable handle to one opened profile. An unreadable or
// invalid source gives an empty profile; nothing here raises.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/fbstring.h"

namespace kavo::color {

enum class icc_profile_type : int32_t {
  sRGB = 0,
  Rec709_Rec1886 = 1,
  Rec2020_Rec1886 = 2,
  P3D65 = 3,
  P3D60 = 4,
  P3DCI = 5,
  D65_XYZ = 6,
  D65channelscaledXYZ = 7,
};

// Owns one Little CMS profile handle (void* keeps lcms2.h out of this header).
struct icc_data {
  explicit icc_data(void* profile_handle) : handle(profile_handle) {}
  ~icc_data();
  icc_data(const icc_data&) = delete;
  icc_data& operator=(const icc_data&) = delete;

  void* handle = nullptr;
};

class icc_profile {
 public:
  // Profile files larger than this are refused: real display profiles are a few kilobytes, and the
  // whole file is held in memory while Little CMS parses it.
  static constexpr uint64_t max_file_bytes = 64ull << 20;

  icc_profile() = default;
  explicit icc_profile(const fbstring& path);
  explicit icc_profile(const fbvector<uint8_t>& bytes);
  icc_profile(const void* data, size_t size);
  explicit icc_profile(icc_profile_type type);

  static icc_profile load_from_file(const fbstring& path);
  static icc_profile load_from_mem(const fbvector<uint8_t>& bytes);
  static icc_profile load_from_mem(const void* data, size_t size);
  static icc_profile load_from_type(icc_profile_type type);

  bool empty() const { return !m_data || m_data->handle == nullptr; }
  bool has_data() const { return m_data != nullptr; }
  // The Little CMS handle (cmsHPROFILE), null when empty; owned by the profile.
  void* handle() const { return m_data ? m_data->handle : nullptr; }

 private:
  std::shared_ptr<icc_data> m_data;
};

}  // namespace kavo::color
