/*
 * Joins two equally sized eye textures into one target of double width. Every check runs before
 * the pass is encoded, and each failure leaves through one helper that records the reason, logs it
 * and yields an empty handle.
 */
#include "KavoDisplayCommon/bridges/stereo_sbs_bridge.h"

#include "KavoDisplayCommon/bridges/bridge_pass.h"
#include "KavoDisplayCommon/bridges/stereo_sbs_glsl.h"
#include "core/log/logger.h"
#include "system/resources/resource_system.h"

namespace kd {
namespace {

const kavo::system::glsl_program_desc* stereo_sbs_program() {
  // Two texture units and no uniform block: the shader takes the split column from the left eye's
  // own width.
  static const kavo::system::glsl_program_desc desc =
      bridge::program_desc("stereo_sbs_program_shader", glsl::stereo_sbs_fragment, 2, 0);
  return &desc;
}

}  // namespace

kavo::system::texture StereoSbsBridge::fail(const char* reason) {
  last_error = reason;
  kavo::core::log()->error("StereoSbsBridge::convert: {}", reason);
  return {};
}

kavo::system::texture StereoSbsBridge::convert(kavo::system::texture left, kavo::system::texture right) {
  // Cleared first, so a reason left by an earlier call does not survive a success.
  last_error.clear();
  auto* resources = kavo::system::resource_system::ptr;
  if (resources == nullptr) return fail("Resource system unavailable");
  if (!left || !right) return fail("Invalid stereo eye texture");
  if (!resources->texture_is_valid(left) || !resources->texture_is_valid(right)) {
    return fail("Stereo eye texture became invalid");
  }
  kavo::system::texture_desc l;
  kavo::system::texture_desc r;
  if (!resources->get_texture_desc(left, l) || !resources->get_texture_desc(right, r)) {
    return fail("Missing stereo eye texture description");
  }
  // The shader fetches texels one to one without scaling, so eyes of different sizes would not
  // fill the target.
  if (l.width != r.width || l.height != r.height) return fail("Stereo eye dimensions do not match");
  if (!bridge::ensure_shader(shader, "stereo_sbs", stereo_sbs_program())) return fail("Stereo shader unavailable");
  // The list order binds left to unit 0 and right to unit 1. With eyes 1920 wide the target is
  // 3840, and its column 1920 reads column 0 of the right eye.
  const kavo::system::texture joined = bridge::run_pass(shader, l.width + r.width, l.height, l.pixel_format,
                                                        {left, right}, nullptr, 0, "StereoSbsBridge",
                                                        "StereoSbsBridge::convert");
  if (!joined) return fail("No side-by-side texture");
  return joined;
}

}  // namespace kd
