// The display's ICC transform: from sRGB to the profile of the screen that shows the main window,
// baked into a 64-point 3D texture that the display pass applies while `settings.use_icc` is on. Main
// thread.
#include <cstddef>

#include "KavoDisplayCommon/main_view/deferred_release.h"
#include "KavoDisplayCommon/main_view/main_view.h"
#include "color/icc/icc_profile.h"
#include "color/icc/profile_lut.h"
#include "color/lut/lut.h"
#include "core/log/logger.h"
#include "system/gpu/texture_desc.h"
#include "system/resources/resource_system.h"

namespace kd {
namespace {

using kavo::system::resource_system;

// 64 x 64 x 64 texels of four floats.
constexpr unsigned icc_lut_size = 64;
constexpr size_t icc_lut_floats = static_cast<size_t>(icc_lut_size) * icc_lut_size * icc_lut_size * 4;

kavo::system::texture new_icc_lut_texture(const kavo::fbvector<float>& texels) {
  if (resource_system::ptr == nullptr) return {};
  kavo::system::texture_desc desc;  // sampled, linear, clamped, one mip level, double-buffered
  desc.type = 1;
  desc.width = desc.height = desc.depth = static_cast<int32_t>(icc_lut_size);
  desc.pixel_format = kavo::system::texture::RGBA32F;
  desc.data = {const_cast<float*>(texels.data()), texels.size() * sizeof(float)};
  return resource_system::ptr->new_texture(desc);
}

}  // namespace

void MainView::create_icc_transform(const kavo::fbvector<uint8_t>& profile) {
  const auto from = kavo::color::icc_profile::load_from_type(kavo::color::icc_profile_type::sRGB);
  const auto to = kavo::color::icc_profile::load_from_mem(profile);
  icc.icc_transform = kavo::color::icc_transform::create(from, to, kavo::color::icc_image_format::rgb_f32);
  if (icc.icc_transform.valid()) return;
  kavo::core::log()->warn("The display's ICC profile ({} bytes) is not usable", profile.size());
  icc.icc_transform = {};
  icc.icc_lut_pending = false;
}

void MainView::update_icc(const kavo::fbvector<uint8_t>& profile) {
  if (profile.empty()) return;
  create_icc_transform(profile);
  if (icc.icc_transform.valid()) icc.icc_lut_pending = true;
}

void MainView::update_icc() {
  // Cleared first: a transform that gives no lattice is not tried again every frame.
  icc.icc_lut_pending = false;
  // The whole lattice in one pass through Little CMS.
  kavo::color::lut lattice;
  if (!kavo::color::make_profile_lut(icc.icc_transform, icc_lut_size, lattice)) return;
  const kavo::fbvector<float>& rgb = lattice.get_lut_data();
  icc.icc_lut_data.resize(icc_lut_floats);
  for (size_t point = 0; point < icc_lut_floats / 4; ++point) {
    icc.icc_lut_data[point * 4 + 0] = rgb[point * 3 + 0];
    icc.icc_lut_data[point * 4 + 1] = rgb[point * 3 + 1];
    icc.icc_lut_data[point * 4 + 2] = rgb[point * 3 + 2];
    icc.icc_lut_data[point * 4 + 3] = 1.0f;
  }
  const kavo::system::texture made = new_icc_lut_texture(icc.icc_lut_data);
  if (!made) return;
  // Frames in flight may still sample the previous profile's texture: it goes three frames late.
  queue_release(icc.icc_lut);
  icc.icc_lut = made;
}

}  // namespace kd
