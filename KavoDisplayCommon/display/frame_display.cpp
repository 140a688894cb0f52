#include "KavoDisplayCommon/display/frame_display.h"

#include <imgui.h>

#include <cstdint>

#include "KavoDisplayCommon/display/frame_display_params.h"
#include "KavoDisplayCommon/display/picture_fit.h"
#include "KavoDisplayCommon/display/ui_mask_drag.h"
#include "core/log/logger.h"
#include "system/imgui/imgui_utils.h"
#include "system/passes/builtin_pass_common.h"
#include "system/passes/render_pass.h"
#include "system/resources/resource_system.h"

namespace kd {
namespace {

using kavo::system::resource_system;
using kavo::system::texture;
using kavo::system::texture_desc;

// The picture's render target for `desc`'s size and format. A new shape gets a new texture and the old
// one goes through the deferred queue: the UI of this frame, built before the passes ran, may still draw
// the old one (the preview pane's image), and re-creating it in place would delete what it names.
texture picture_target(resource_system& resources, texture current, const texture_desc& desc) {
  texture_desc held;
  if (current && resources.get_texture_desc(current, held) &&
      (held.width != desc.width || held.height != desc.height || held.pixel_format != desc.pixel_format)) {
    resources.enqueue_release(current);
    current = {};
  }
  return resources.new_or_update_texture(current, desc);
}

// Float texels, linear, clamped: render targets and LUTs of both passes alike.
texture_desc float_texture_desc(uint32_t type, int32_t width, int32_t height, int32_t depth, bool render_target,
                                uint32_t pixel_format = texture::RGBA32F) {
  texture_desc desc;
  desc.type = type;
  desc.render_target = render_target;
  desc.width = width;
  desc.height = height;
  desc.depth = depth;
  desc.num_mipmaps = 1;
  desc.pixel_format = pixel_format;
  desc.min_filter = desc.mag_filter = 1;
  desc.wrap_u = desc.wrap_v = desc.wrap_w = 1;
  desc.double_buffered = true;
  desc.label = "";
  return desc;
}

void release_texture(texture& t) {
  if (t && resource_system::ptr != nullptr) resource_system::ptr->release(t);
  t = {};
}

// The built-in passes' don't-care load: every texel of the target is drawn, so a clear to opaque black
// first would be work thrown away.
void encode_pass(texture destination, kavo::system::shader program, texture input, texture lut, const void* params,
                 uint64_t params_size, const char* name) {
  kavo::system::render_pass_desc pass =
      kavo::system::builtin_pass(destination, program, input, params, params_size, nullptr, name);
  pass.textures[1] = {1, lut.id};
  kavo::system::render_pass(pass);
}

ImTextureID ui_texture_id(uint32_t gl_name) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(gl_name)); }

}  // namespace

pass_extent FrameDisplay::picture_size() const {
  auto* resources = resource_system::ptr;
  if (resources == nullptr || !display_output || !resources->texture_is_valid(display_output)) return {};
  return frame_size;
}

pass_target FrameDisplay::target_for(texture input) const {
  texture_desc frame;
  auto* resources = resource_system::ptr;
  if (resources == nullptr || !input || !resources->get_texture_desc(input, frame)) return {};
  return pass_target_for({frame.width, frame.height}, shown_size, full_size_readers > 0);
}

bool FrameDisplay::picture_outdated(texture input) const {
  auto* resources = resource_system::ptr;
  texture_desc held;
  if (resources == nullptr || !display_output || !resources->get_texture_desc(display_output, held)) return false;
  const pass_target target = target_for(input);
  if (target.width <= 0 || target.height <= 0) return false;
  return held.width != target.width || held.height != target.height || held.pixel_format != target.pixel_format;
}

bool FrameDisplay::init() {
  const bool image_built = static_cast<bool>(image_programs.get(0));
  const bool display_built = static_cast<bool>(display_programs.get(0));
  if (!empty_lut && resource_system::ptr != nullptr) {
    // Never sampled while no LUT is in use, but a bound texture holds defined texels all the same.
    static const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    texture_desc desc = float_texture_desc(1, 1, 1, 1, false);
    desc.data = {const_cast<float*>(black), sizeof(black)};
    desc.label = "Empty LUT";
    empty_lut = resource_system::ptr->new_texture(desc);
  }
  if (!image_built || !display_built || !empty_lut) {
    kavo::core::log()->error("FrameDisplay::init: the display processing is unavailable (programs {} {}, empty LUT {})",
                             image_built, display_built, empty_lut.id);
    return false;
  }
  return true;
}

void FrameDisplay::release() {
  image_programs.release();
  display_programs.release();
  for (texture* t : {&lut_texture, &image_output, &display_output, &empty_lut}) release_texture(*t);
}

void FrameDisplay::update_lut(kavo::color::lut& lut) {
  kavo::core::log()->info("FrameDisplay: LUT updated");
  auto* resources = resource_system::ptr;
  const auto n = static_cast<int32_t>(lut.get_lut_size());
  kavo::fbvector<float>& rgba = lut.get_lut_data_rgba();
  lut_size = n;
  lut_domain = lut.get_domain();
  if (!kavo::color::is_usable(lut_domain)) {
    // The lookup divides by the domain's span: an empty or infinite one places no colour on the lattice.
    kavo::core::log()->error("FrameDisplay::update_lut: the LUT's domain is empty or not finite, no LUT applied");
    use_lut = false;
    return;
  }
  use_lut = true;
  if (resources == nullptr || n < 2 || rgba.size() < static_cast<size_t>(n) * n * n * 4) {
    kavo::core::log()->error("FrameDisplay::update_lut: no LUT of {} points to upload", n);
    return;
  }
  texture_desc desc = float_texture_desc(1, n, n, n, false);
  desc.data = {rgba.data(), rgba.size() * sizeof(float)};
  if (lut_texture && resources->texture_is_valid(lut_texture)) {
    resources->update_texture(lut_texture, desc);
  } else {
    lut_texture = resources->new_texture(desc);
  }
}

void FrameDisplay::process(texture input, texture icc_lut, unsigned window_width, unsigned window_height) {
  auto* resources = resource_system::ptr;
  texture_desc frame;
  if (resources == nullptr || !input || !resources->get_texture_desc(input, frame)) return;
  if (frame.width <= 0 || frame.height <= 0) return;
  // The caller takes each output by clearing the member; one still held was never taken, and would
  // otherwise stay out of the pool for good.
  if (image_output) resources->enqueue_release(image_output);
  image_output = {};

  const bool lut_in_use = use_lut && resources->texture_is_valid(lut_texture);
  image_pass_settings settings;
  settings.gamma = gamma;
  settings.gain = gain;
  settings.output_blanking = output_blanking;
  settings.mode = mode;
  settings.use_lut = lut_in_use;
  settings.lut_domain = lut_domain;
  settings.mask_opacity = mask_opacity;
  const std::optional<mask_drag> drag = mask_enabled ? current_mask_drag() : std::nullopt;
  const image_pass_params image_params =
      make_image_pass_params(settings, frame.width, frame.height, drag, static_cast<float>(window_width),
                             static_cast<float>(window_height));
  display_pass_params display_params{};
  display_params.use_icc = icc_lut && !pq_raw && !preview_pq ? 1 : 0;
  display_params.preview_pq = preview_pq ? 1 : 0;
  display_params.preview_primaries = preview_primaries;
  display_params.headroom = headroom;
  const uint32_t display_features = display_program_features(display_params);
  const kavo::system::shader image_program = image_programs.get(image_program_features(image_params));
  const kavo::system::shader display_program = display_programs.get(display_features);
  if (!image_program || !display_program) return;

  // The image pass's parameters stay those of the frame's size: blanking and the mask are fractions of
  // it, so a smaller target shows the same picture.
  const pass_target target = target_for(input);
  display_output = picture_target(
      *resources, display_output, float_texture_desc(0, target.width, target.height, 1, true, target.pixel_format));
  // No ICC transform and no PQ preview: the display pass would write the image pass's opaque texels
  // unchanged, so the image pass draws the picture itself and no second pass runs.
  const bool display_pass = display_features != 0;
  // The image pass's own output stays 32-bit float: the PQ decode after it magnifies a half float's
  // rounding beyond a code of the shown picture.
  if (display_pass) image_output = kavo::system::take_intermediate(target.width, target.height, texture::RGBA32F);
  if (!display_output || (display_pass && !image_output)) {
    kavo::core::log()->error("FrameDisplay::process: no render target of {}x{}", target.width, target.height);
    return;
  }
  frame_size = {frame.width, frame.height};
  ++display_output_changes;
  encode_pass(display_pass ? image_output : display_output, image_program, input, lut_in_use ? lut_texture : empty_lut,
              &image_params, sizeof(image_params), "FrameDisplay image");
  if (!display_pass) return;
  encode_pass(display_output, display_program, image_output, icc_lut ? icc_lut : empty_lut, &display_params,
              sizeof(display_params), "FrameDisplay display");
}

void FrameDisplay::draw(unsigned window_width, unsigned window_height, bool still) {
  auto* resources = resource_system::ptr;
  const pass_extent picture = picture_size();
  if (picture.width <= 0 || picture.height <= 0) return;
  const picture_rect at = fit_picture(static_cast<float>(picture.width), static_cast<float>(picture.height),
                                      static_cast<float>(window_width), static_cast<float>(window_height));
  ImDrawList* background = ImGui::GetBackgroundDrawList();
  const ImVec2 min(at.x, at.y), max(at.x + at.width, at.y + at.height);
  // The passes write every texel with alpha 1.
  ImGui::BeginOpaqueImages(background);
  if (still) {
    ImGui::AddStillImage(background, display_output, min, max, display_output_changes);
  } else {
    background->AddImage(ui_texture_id(resources->get_texture_handle(display_output)), min, max, ImVec2(0.0f, 0.0f),
                         ImVec2(1.0f, 1.0f), IM_COL32_WHITE);
  }
  ImGui::EndOpaqueImages(background);
  // Over the picture, or the picture would hide the outline wherever the two meet.
  if (const std::optional<mask_drag> drag = mask_enabled ? current_mask_drag() : std::nullopt) {
    background->AddRect(ImVec2(drag->start[0], drag->start[1]), ImVec2(drag->end[0], drag->end[1]),
                        IM_COL32(255, 0, 0, 255), 0.0f, 0, 1.0f);
  }
}

}  // namespace kd
