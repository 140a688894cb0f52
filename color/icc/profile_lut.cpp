#include "color/icc/profile_lut.h"

#include "core/log/logger.h"

namespace kavo::color {

bool make_profile_lut(const icc_transform& transform, unsigned n, lut& out) {
  out.release();
  // Another pixel layout would make Little CMS read and write past the lattice's RGB floats.
  if (!transform.valid() || convert_format(transform.format()) != convert_format(icc_image_format::rgb_f32)) {
    core::log()->error("make_profile_lut: no usable transform");
    return false;
  }
  out.create_identity(n);
  if (out.get_lut_size() == 0) return false;
  auto& values = out.get_lut_data();
  fbvector<float> converted(values.size());
  if (!transform.transform(values.data(), converted.data(), static_cast<int>(values.size() / 3))) {
    out.release();
    return false;
  }
  values.swap(converted);
  return true;
}

}  // namespace kavo::color
