#pragma once
// A colour transform between two ICC profiles (Little CMS, perceptual intent), shared and immutable
// once made. One thread at a time may run a transform.
#include <cstdint>
#include <memory>

#include "color/icc/icc_profile.h"

namespace kavo::color {

// The pixel layout of both sides of a transform. Values other than 1 to 3 mean RGB float.
enum class icc_image_format : int32_t {
  rgb_f32 = 0,   // 12 bytes per pixel
  rgba_f32 = 1,  // 16 bytes; alpha copied through
  rgb_u8 = 2,    // 3 bytes
  rgba_u8 = 3,   // 4 bytes; alpha copied through
};

// The Little CMS pixel type (TYPE_RGB_FLT and so on) of a format.
uint32_t convert_format(icc_image_format format);
// Bytes per pixel of a format.
uint32_t bytes_per_pixel(icc_image_format format);

// Owns one Little CMS transform handle.
struct icc_transform_data {
  explicit icc_transform_data(void* transform_handle) : handle(transform_handle) {}
  ~icc_transform_data();
  icc_transform_data(const icc_transform_data&) = delete;
  icc_transform_data& operator=(const icc_transform_data&) = delete;

  void* handle = nullptr;
};

class icc_transform {
 public:
  icc_transform() = default;
  icc_transform(const icc_profile& profile_in, const icc_profile& profile_out, icc_image_format format);

  static icc_transform create(const icc_profile& profile_in, const icc_profile& profile_out,
                              icc_image_format format);

  // Converts `count` pixels of the transform's format; false (nothing written) when there is no
  // Little CMS transform or `count` is negative; `count` 0 converts nothing and succeeds.
  bool transform(const void* in, void* out, int count) const;

  // True when Little CMS made a transform.
  bool valid() const { return m_data && m_data->handle != nullptr; }
  icc_image_format format() const { return m_format; }

 private:
  std::shared_ptr<icc_transform_data> m_data;
  icc_image_format m_format = icc_image_format::rgb_f32;
};

}  // namespace kavo::color
