/*
 * Decodes packed V210 frames in one GPU pass. The convert method first makes sure that its shader
 * is built and reads the input texture's size, then has the uniform block filled from the image
 * header, checks that the rows are wide enough and runs the pass. Each failed step returns an
 * empty texture before anything is drawn.
 */
#include "KavoDisplayCommon/bridges/yuv210_to_yuv_bridge.h"

#include <cstdint>
#include <string>

#include "KavoDisplayCommon/bridges/bridge_pass.h"
#include "KavoDisplayCommon/bridges/decode_yuv_v210_glsl.h"
#include "KavoDisplayCommon/bridges/ycbcr_glsl.h"
#include "KavoDisplayCommon/bridges/yuv_code_range.h"
#include "core/log/logger.h"

namespace kd {
namespace {

const kavo::system::glsl_program_desc* v210_decode_program() {
  // The description is built from this string's c_str(), so the string is static too and is
  // declared first; a local string would leave a dangling pointer after the first call.
  static const std::string fragment = glsl::with_ycbcr_functions("", glsl::decode_yuv_v210_body);
  static const kavo::system::glsl_program_desc desc = bridge::program_desc(
      "decode_yuv_v210_program_shader", fragment.c_str(), 1, sizeof(bridge::v210_params));
  return &desc;
}

}  // namespace

bool v210_uniforms(const kavo::network::image_header& header, int32_t input_width, int32_t input_height, float scale,
                   bool flip_y, bridge::v210_params& out) {
  const int max_code = max_code_value(header.pixel_format);
  // Leaves before the first write to out, so a caller must not use the block after false.
  if (max_code <= 0) return false;  // the scale divides by the code range
  const yuv_code_range range = video_code_range(max_code);
  for (int i = 0; i < 3; ++i) {
    out.offset[i] = range.offset[i];
    out.scale[i] = range.scale[i];
  }
  out.cs = bridge::matrix_index(static_cast<int32_t>(header.color_space));
  // Sized from the input texture, while active_width below comes from the header. The two differ
  // because rows are padded to whole groups of 48 pixels: a 1280 pixel frame takes 27 groups,
  // which hold 1296 pixels.
  out.image_size[0] = static_cast<float>(input_width) * scale;
  out.image_size[1] = static_cast<float>(input_height) * scale;
  out.flip_y = flip_y ? 1 : 0;
  out.uv_w = 1.0f;
  out.clamp_rgb = 1;
  out.active_width = static_cast<int32_t>(header.width);
  return true;
}

kavo::system::texture Yuv210ToYuvBridge::convert(kavo::system::texture input,
                                                 const kavo::network::image_header& header, float scale,
                                                 bool flip_y) {
  constexpr const char* method = "Yuv210ToYuvBridge::convert";
  kavo::system::texture_desc in;
  // The order matters: the input is looked at only once the shader is ready, and its size in `in`
  // is used by both checks below.
  if (!bridge::ensure_shader(shader, "decode_yuv_v210", v210_decode_program()) || !bridge::input_desc(input, method, in)) {
    return {};
  }
  bridge::v210_params params;
  if (!v210_uniforms(header, in.width, in.height, scale, flip_y, params)) {
    kavo::core::log()->error("{}: pixel format {} has no code range, frame not decoded", method,
                             static_cast<int32_t>(header.pixel_format));
    return {};
  }
  // Words past the texture's edge are not defined on every GPU.
  const int64_t words_needed = (int64_t{header.width} + 47) / 48 * 32;
  // For 1920 pixels the count is (1920 + 47) / 48 = 40 groups, so 1280 words; one pixel more needs
  // 41 groups, 1312 words. The 64-bit sum cannot overflow for a very large header width.
  if (words_needed > in.width) {
    kavo::core::log()->error("{}: a {} pixel wide frame needs {} words a row, the input has {}", method, header.width,
                             words_needed, in.width);
    return {};
  }
  return bridge::run_pass(shader, bridge::scaled_side(static_cast<float>(header.width) * scale),
                          bridge::scaled_side(static_cast<float>(header.height) * scale),
                          kavo::system::texture::RGBA32F, {input}, &params, sizeof params, "", method);
}

}  // namespace kd
