// A frame's texture on the main thread: it becomes the active texture (the main view's own reference,
// kept until the next new frame replaces it), the display processing runs on it with the user's
// settings and the frame's colour description, and the window's colour space follows the preview.
#include <cmath>
#include <utility>

#include "KavoDisplayCommon/display/picture_fit.h"
#include "KavoDisplayCommon/main_view/deferred_release.h"
#include "KavoDisplayCommon/main_view/main_view.h"
#include "core/log/logger.h"
#include "imgui.h"
#include "network/wire/wire_enums.h"
#include "system/app/app.h"
#include "system/resources/resource_system.h"

namespace kd {
namespace {

using kavo::network::primaries;
using kavo::system::resource_system;

// 0 BT.2020, 1 P3-D65, 2 BT.709 (anything else).
int32_t pq_primaries_of(primaries p) {
  if (p == primaries::rec2020) return 0;
  if (p == primaries::p3_d65) return 1;
  return 2;
}

}  // namespace

bool MainView::preview_is_pq() const {
  return settings.preview_input == 2 ||
         (settings.preview_input == 0 && processing.last_header.signal_eotf == kavo::network::signal_eotf::St2084);
}

bool MainView::preview_mapping_active() const {
  return preview_is_pq() && settings.preview_mode != 0 && !user_lut.lut_enabled;
}

void MainView::set_window_colorspace(int32_t colorspace) {
  if (colorspace == processing.applied_colorspace) return;
  if (shell != nullptr) shell->set_colorspace(colorspace);
  processing.applied_colorspace = colorspace;
}

void MainView::update_preview_environment() {
  processing.edr_headroom = 1.0f;
  if (preview_is_pq()) {
    if (settings.preview_mode == 2 && !user_lut.lut_enabled)
      processing.edr_headroom = std::max(processing.max_edr, 1.0f);
    if (settings.preview_mode == 0) {
      set_window_colorspace(0);
      return;
    }
    if (!user_lut.lut_enabled) {
      set_window_colorspace(2);
      return;
    }
  }
  set_window_colorspace(settings.preview_colorspace);
}

void MainView::frame_uploaded(kavo::system::texture texture, const kavo::network::image_header& header,
                              bool reprocess) {
  if (!accept_upload(texture, reprocess)) return;
  if (!reprocess && header.pixel_format == kavo::network::pixel_format::V210) {
    texture = decode_v210(texture, header);
    if (!texture) return;
  }
  show_uploaded(texture, header, reprocess);
}

bool MainView::accept_upload(kavo::system::texture texture, bool reprocess) {
  auto* resources = resource_system::ptr;
  if (resources == nullptr) {
    kavo::core::log()->warn("frame_uploaded: resource system not initialized");
    return false;
  }
  if (!texture) {
    kavo::core::log()->warn("frame_uploaded: received invalid texture");
    return false;
  }
  if (!resources->texture_is_valid(texture)) {
    kavo::core::log()->warn("frame_uploaded: received stale texture id {}", texture.id);
    return false;
  }
  if (!connection.connected) {
    if (!reprocess) queue_release(texture);
    return false;
  }
  return true;
}

kavo::system::texture MainView::decode_v210(kavo::system::texture words, const kavo::network::image_header& header) {
  const kavo::system::texture decoded = bridges.yuv210_bridge.convert(words, header, 1.0f, false);
  // The decode's pass has been recorded; the deferred release outlasts it.
  queue_release(words);
  if (!decoded) count_loss(frame_loss::decode_failed);
  return decoded;
}

void MainView::show_uploaded(kavo::system::texture texture, const kavo::network::image_header& header,
                             bool reprocess) {
  auto* resources = resource_system::ptr;
  if (!reprocess && texture != processing.active_texture) {
    // The previous frame's texture stays with the main view until this one replaces it; when its
    // processing was still due, it was never shown.
    if (processing.processing_due) count_loss(frame_loss::late);
    queue_release(processing.active_texture);
    processing.active_texture = texture;
  }
  processing.first_frame_pending = processing.first_frame_pending || processing.last_header.width == 0;
  processing.last_header.copy_from(header);
  if (!resources->texture_is_valid(processing.active_texture)) {
    kavo::core::log()->warn("frame_uploaded: active texture became invalid {}", processing.active_texture.id);
    return;
  }
  if (reprocess) {
    run_display_processing();
    return;
  }
  // The passes run once per UI frame, in render, on the newest frame: frames that reach the main thread
  // in the same UI frame would be replaced before a present anyway.
  processing.processing_due = true;
  if (road_observer) road_observer(road_point::taken, processing.last_header);
}

void MainView::run_display_processing() {
  const bool new_frame = std::exchange(processing.processing_due, false);
  // The road's place goes to the next frame, whose upload may overlap these passes: it reaches the
  // main thread in a later UI frame, so it never replaces this one before the present.
  processing.active_transit.reset();
  auto* resources = resource_system::ptr;
  if (resources == nullptr || !resources->texture_is_valid(processing.active_texture)) return;
  processing.frame_display.gamma = settings.gamma;
  processing.frame_display.gain = settings.gain;
  processing.frame_display.output_blanking = settings.output_blanking;
  processing.frame_display.mode = settings.color_mode;
  update_preview_environment();
  processing.frame_display.preview_primaries =
      settings.preview_input == 2 ? settings.preview_primaries : pq_primaries_of(processing.last_header.primaries);
  processing.frame_display.preview_pq = preview_mapping_active();
  processing.frame_display.pq_raw = preview_is_pq() && settings.preview_mode == 0;
  processing.frame_display.headroom = processing.edr_headroom;
  processing.frame_display.mask_enabled = processing.mask_enabled;
  processing.frame_display.mask_opacity = processing.mask_opacity;
  const bool ndi_sends_processed = ndi.ndi_ready.load() && settings.apply_ndi_settings;
  if (!ndi_sends_processed)
    processing.ndi_full_size.reset();
  else if (!processing.ndi_full_size)
    processing.ndi_full_size.emplace(processing.frame_display);
  const ImVec2 window = ImGui::GetMainViewport()->Size;
  processing.frame_display.process(processing.active_texture, settings.use_icc ? icc.icc_lut : kavo::system::texture{},
                                   static_cast<unsigned>(window.x), static_cast<unsigned>(window.y));
  if (processing.first_frame_pending && processing.frame_display.display_output &&
      resources->texture_is_valid(processing.frame_display.display_output)) {
    kavo::core::log()->info("Preview ready: {}x{} ({})", processing.last_header.width, processing.last_header.height,
                            kavo::network::pixel_format_desc(processing.last_header.pixel_format));
    processing.first_frame_pending = false;
  }
  if (new_frame) {
    hand_picture_to_ndi();
  } else {
    // Reprocessing shows a changed setting on the frame NDI had already: NDI gets nothing more of it.
    kavo::system::texture image = std::exchange(processing.frame_display.image_output, kavo::system::texture{});
    queue_release(image);
  }
  if (new_frame) trace.frame_processed(processing.last_header.time);
  if (road_observer) road_observer(road_point::processed, processing.last_header);
  upload.road_warm.store(true);
}

void MainView::hand_picture_to_ndi() {
  kavo::system::texture image = std::exchange(processing.frame_display.image_output, kavo::system::texture{});
  // A feed that became ready after this frame's passes ran at the view's size starts with the next frame.
  if (!ndi.ndi_ready.load() || (settings.apply_ndi_settings && !processing.ndi_full_size)) {
    queue_release(image);
    return;
  }
  // The NDI frames name the transfer chosen on the Output card, whatever the source's header says.
  kavo::network::image_header ndi_header = processing.last_header;
  ndi_header.signal_eotf = static_cast<kavo::network::signal_eotf>(ndi.ndi_eotf);
  if (settings.apply_ndi_settings && image) {
    process_ndi(image, ndi_header);
    return;
  }
  queue_release(image);
  // The picture the view keeps (the display pass's, or the raw upload): the feed gets a reference of
  // its own.
  const kavo::system::texture kept =
      settings.apply_ndi_settings ? processing.frame_display.display_output : processing.active_texture;
  if (resource_system::ptr->add_ref(kept) > 0) process_ndi(kept, ndi_header);
}

void MainView::note_picture_shown(float width, float height) {
  const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
  const auto pixels = [](float size, float factor) {
    return static_cast<int32_t>(std::lround(size * (factor > 0.0f ? factor : 1.0f)));
  };
  processing.frame_display.shown_size = {pixels(width, scale.x), pixels(height, scale.y)};
}

void MainView::note_full_window_picture() {
  auto* resources = resource_system::ptr;
  kavo::system::texture_desc frame;
  if (resources == nullptr || !resources->get_texture_desc(processing.active_texture, frame)) return;
  if (frame.width <= 0 || frame.height <= 0) return;
  const ImVec2 window = ImGui::GetMainViewport()->Size;
  const picture_rect at =
      fit_picture(static_cast<float>(frame.width), static_cast<float>(frame.height), window.x, window.y);
  note_picture_shown(at.width, at.height);
}

void MainView::reprocess_last_frame() {
  auto* resources = resource_system::ptr;
  if (resources == nullptr || !processing.active_texture || !resources->texture_is_valid(processing.active_texture))
    return;
  frame_uploaded(processing.active_texture, processing.last_header, true);
}

}  // namespace kd
