// A frame's texture on the main thread: it becomes the active texture (the main view's own reference,
// kept until the next new frame replaces it), the display processing runs on it with the user's
// settings and the frame's colour description, and the window's colour space follows the preview.
#include <cmath>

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
  return preview_input == 2 || (preview_input == 0 && last_header.signal_eotf == kavo::network::signal_eotf::St2084);
}

bool MainView::preview_mapping_active() const { return preview_is_pq() && preview_mode != 0 && !lut_enabled; }

void MainView::set_window_colorspace(int32_t colorspace) {
  if (colorspace == applied_colorspace) return;
  if (shell != nullptr) shell->set_colorspace(colorspace);
  applied_colorspace = colorspace;
}

void MainView::update_preview_environment() {
  edr_headroom = 1.0f;
  if (preview_is_pq()) {
    if (preview_mode == 2 && !lut_enabled) edr_headroom = std::max(max_edr, 1.0f);
    if (preview_mode == 0) {
      set_window_colorspace(0);
      return;
    }
    if (!lut_enabled) {
      set_window_colorspace(2);
      return;
    }
  }
  set_window_colorspace(preview_colorspace);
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
  if (!connected) {
    if (!reprocess) queue_release(texture);
    return false;
  }
  return true;
}

kavo::system::texture MainView::decode_v210(kavo::system::texture words, const kavo::network::image_header& header) {
  const kavo::system::texture decoded = yuv210_bridge.convert(words, header, 1.0f, false);
  // The decode's pass has been recorded; the deferred release outlasts it.
  queue_release(words);
  if (!decoded) dropped_frames.fetch_add(1, std::memory_order_relaxed);
  return decoded;
}

void MainView::show_uploaded(kavo::system::texture texture, const kavo::network::image_header& header,
                             bool reprocess) {
  auto* resources = resource_system::ptr;
  if (!reprocess && texture != active_texture) {
    // The previous frame's texture stays with the main view until this one replaces it.
    queue_release(active_texture);
    active_texture = texture;
  }
  first_frame_pending = first_frame_pending || last_header.width == 0;
  last_header.copy_from(header);
  if (!resources->texture_is_valid(active_texture)) {
    kavo::core::log()->warn("frame_uploaded: active texture became invalid {}", active_texture.id);
    return;
  }
  if (reprocess) {
    run_display_processing();
    return;
  }
  // The passes run once per UI frame, in render, on the newest frame: frames that reach the main thread
  // in the same UI frame would be replaced before a present anyway.
  processing_due = true;
  if (road_observer) road_observer(road_point::taken, last_header);
}

void MainView::run_display_processing() {
  processing_due = false;
  auto* resources = resource_system::ptr;
  if (resources == nullptr || !resources->texture_is_valid(active_texture)) return;
  frame_display.gamma = gamma;
  frame_display.gain = gain;
  frame_display.output_blanking = output_blanking;
  frame_display.mode = color_mode;
  update_preview_environment();
  frame_display.preview_primaries = preview_input == 2 ? preview_primaries : pq_primaries_of(last_header.primaries);
  frame_display.preview_pq = preview_mapping_active();
  frame_display.pq_raw = preview_is_pq() && preview_mode == 0;
  frame_display.headroom = edr_headroom;
  frame_display.mask_enabled = mask_enabled;
  frame_display.mask_opacity = mask_opacity;
  const ImVec2 window = ImGui::GetMainViewport()->Size;
  frame_display.process(active_texture, use_icc ? icc_lut : kavo::system::texture{},
                        static_cast<unsigned>(window.x), static_cast<unsigned>(window.y));
  if (first_frame_pending && frame_display.display_output && resources->texture_is_valid(frame_display.display_output)) {
    kavo::core::log()->info("Preview ready: {}x{} ({})", last_header.width, last_header.height,
                            kavo::network::pixel_format_desc(last_header.pixel_format));
    first_frame_pending = false;
  }
  // The image pass's picture goes to the NDI feed once there is one; until then nothing takes it.
  queue_release(frame_display.image_output);
  if (road_observer) road_observer(road_point::processed, last_header);
}

void MainView::reprocess_last_frame() {
  auto* resources = resource_system::ptr;
  if (resources == nullptr || !active_texture || !resources->texture_is_valid(active_texture)) return;
  frame_uploaded(active_texture, last_header, true);
}

}  // namespace kd
