#include "KavoDisplayCommon/main_view/main_view.h"

#include "KavoDisplayCommon/audio/system_audio_capture_wnd.h"
#include "KavoDisplayCommon/bridges/bridge_pass.h"
#include "KavoDisplayCommon/config/config_utils.h"
#include "KavoDisplayCommon/main_view/deferred_release.h"
#include "KavoDisplayCommon/main_view/plugin_update_texts.h"
#include "KavoDisplayCommon/main_view/start_screen_art.h"
#include "KavoDisplayCommon/main_view/ui_frame/keys.h"
#include "KavoDisplayCommon/updater_entry/updater_entry.h"
#include "KavoDisplayCommon/version/version.h"
#include "color/icc/icc_reader.h"
#include "core/log/logger.h"
#include "imgui.h"
#include "system/app/app.h"
#include "system/backends/gl_texture_limits.h"
#include "system/gpu/texture_desc.h"
#include "system/resources/resource_system.h"
#include "system/system_init.h"

namespace kd {
namespace {

using kavo::system::resource_system;

// A static RGBA picture as the UI draws it: linear filtering, clamped edges.
kavo::system::texture new_picture_texture(const kavo::fbvector<uint8_t>& pixels, int width, int height) {
  if (resource_system::ptr == nullptr) return {};
  kavo::system::texture_desc desc;  // sampled 2D, linear, clamped, one mip level, double-buffered
  desc.width = width;
  desc.height = height;
  desc.pixel_format = kavo::system::texture::RGBA8;
  desc.data = {const_cast<uint8_t*>(pixels.data()), pixels.size()};
  return resource_system::ptr->new_texture(desc);
}

void release_texture(kavo::system::texture& texture) {
  if (texture && resource_system::ptr != nullptr) resource_system::ptr->release(texture, -1, nullptr);
  texture = {};
}

}  // namespace

MainView::MainView()
    : frame_pool([this](kavo::system::range data, const kavo::network::image_header& header) {
        handle_image(data, header);
      }) {}

MainView::~MainView() {
  self.close();
  finish_plugin_tasks({&plugin_update.at_start, &panels.reinstall_task}, plugin_task_stop_bound);
  if (life.shutting_down.load()) return;
  stop_display_thread();
  stop_client();
  release_queued_frames();
}

bool MainView::init(kavo::app& app) { return init(app, ConfigUtils::read_kavo_display_ofx_config()); }

bool MainView::init(kavo::app& app, const OfxConfig& config) {
  kavo::core::log()->info("Starting Kavo Display {}", version_text);
  trace.open_from_environment();
  life.start_time = std::chrono::system_clock::now();
  load_settings(config);
  // The language menu's check, from the record the start read: the menu never reads the file itself.
  ui.current_lang = config.language;
  shell = &app;
  upload.max_texture_side = kavo::system::read_gl_texture_limits().max_2d;
  start_display_thread();
  start_ndi(config);
  connection.texture_share_finder = std::make_unique<TextureShareFinder>();
  connection.texture_share_finder->init();
  processing.frame_display.init();
  ui.background_texture = new_picture_texture(bg_image_data(), bg_image_width, bg_image_height);
  // A screen without a profile leaves it empty.
  kavo::color::icc_reader::read_icc(app.get_window_handle(), icc.icc_profile);
  update_icc(icc.icc_profile);
  if (settings.autoconnect) schedule_auto_connect();
  return true;
}

void MainView::render_ui(kavo::app& app) {
  // close_connection clears the request itself: it tells a time-out from a close the user asked for.
  if (connection.close_requested.load()) close_connection();
  const bool source_connected = connection.connected || is_texture_share_connected();
  keep_tab_for_the_menu_toggle();
  if (ui.menu_visible) draw_menu(app);
  watch_log_folder_opens();
  // The split layout shows the picture in its preview pane and, without a source, the way to connect
  // in its Input card; the full-window preview shows the start screen until a source is connected.
  if (settings.view_mode == 0) {
    draw_main_layout();
    draw_advanced_window();
  } else if (!source_connected) {
    draw_start_screen();
  }
  take_plugin_update_report();
  // After the layout: the popups open above its panels.
  draw_error_msg();
  if (!ui.logo_texture) ui.logo_texture = new_picture_texture(kd_logo_data(), kd_logo_size, kd_logo_size);
  if (ui.about_open) draw_about();
  draw_tester();
  SystemAudioCaptureWnd::draw();
}

void MainView::render(kavo::app& app) {
  std::lock_guard lock(life.display_lock);
  if (life.shutting_down.load()) return;
  trace.ui_frame(*this);
  // The GPU system's own threads start with the first frame.
  if (!kavo::system::is_deferred_init_done()) kavo::system::init_deferred();
  const bool lut_applied = apply_loaded_lut();
  // The mode render_ui drew this frame in: a key that changes it shows from the next frame on.
  const bool fullscreen_preview = settings.view_mode == 1;
  handle_keys();
  if (fullscreen_preview) draw_no_signal();
  const kavo::system::texture icc_lut_before = icc.icc_lut;
  if (icc.icc_lut_pending && settings.use_icc) update_icc();
  // A paused picture would otherwise keep the old tables until the next frame comes.
  const bool tables_changed = lut_applied || icc.icc_lut != icc_lut_before;
  const float headroom_before = processing.edr_headroom;
  const int32_t colorspace_before = processing.applied_colorspace;
  if (app.get_current_edr_info(processing.edr_info)) processing.max_edr = processing.edr_info.max_current;
  update_preview_environment();
  // A NaN headroom never equals itself, so it re-processes too.
  const bool environment_changed =
      !(processing.edr_headroom == headroom_before) || processing.applied_colorspace != colorspace_before;
  if (fullscreen_preview && connection.connected) note_full_window_picture();
  // A still picture is drawn again at the size the view now shows it at.
  const bool picture_outdated =
      connection.connected && processing.frame_display.picture_outdated(processing.active_texture);
  if (processing.processing_due && connection.connected)
    run_display_processing();
  else if (environment_changed || tables_changed || picture_outdated)
    reprocess_last_frame();
  // The full-window preview; without a source the start screen stands there instead of the last
  // picture, and the split layout draws the picture in its preview pane. The picture is drawn as a
  // still (drawn once, copied back on the frames after) over a silent link, and while the stream brings
  // a new frame less than every other UI frame or so: then the copies save more than keeping each new
  // picture costs.
  if (fullscreen_preview && connection.connected) {
    const ImVec2 window = ImGui::GetMainViewport()->Size;
    const bool slow_stream = stream.stream_fps.load(std::memory_order_relaxed) * 1.5 <= ui_frames_per_second;
    processing.frame_display.draw(static_cast<unsigned>(window.x), static_cast<unsigned>(window.y),
                                  connection_state() == 1 || slow_stream);
  }
}

void MainView::shutdown() {
  kavo::core::log()->debug("App shutdown signalled...");
  {
    std::lock_guard lock(life.display_lock);
    if (life.shutting_down.load()) return;
    life.shutting_down.store(true);
  }
  // A running update check is abandoned: its answer would come to a view that no longer draws. So are
  // the plug-in's update and reinstall, which may wait for a password nobody types now.
  UpdaterEntry::finish_check();
  finish_plugin_tasks({&plugin_update.at_start, &panels.reinstall_task}, plugin_task_stop_bound);
  trace.finish(*this);
  kavo::core::log()->debug("Saving settings.");
  save_settings_at_shutdown();
  stop_display_thread();
  stop_ndi_and_capture();
  finish_uploads_in_flight();
  processing.active_transit.reset();
  kavo::core::log()->debug("closing connecion...");
  close_connection();
  close_texture_share_connection();
  if (connection.texture_share_finder) connection.texture_share_finder->release();
  kavo::core::log()->debug("Releasing resources...");
  finish_lut_task();
  release_texture(ui.logo_texture);
  release_texture(ui.background_texture);
  release_texture(icc.icc_lut);
  tester.stop();
  processing.frame_display.release();
  release_texture(processing.active_texture);
  for (kavo::system::shader* shader :
       {&bridges.rgb10_bridge.shader, &bridges.rgb_to_uyvy_bridge.shader, &bridges.rgb_to_p216_bridge.shader,
        &bridges.stereo_sbs_bridge.shader, &bridges.yuv210_bridge.shader})
    bridge::release_shader(*shader);
  end_ndi_runtime();
}

void MainView::take_plugin_update_report() {
  const std::optional<update_report> report = plugin_update.at_start.take();
  if (!report) return;
  const kavo::fbstring message = start_update_message(*report);
  if (!message.empty()) queue_error_msg(message, {});
}

void MainView::queue_error_msg(const kavo::fbstring& text, const std::function<void()>& on_ok) {
  messages.error_messages.push(text, on_ok);
}

void MainView::queue_info_msg(const kavo::fbstring& text, const std::function<void()>& on_ok) {
  messages.info_messages.push(text, on_ok);
}

void MainView::stop_client() {
  if (!connection.client) return;
  connection.client->stop();
  connection.client.reset();
  connection.connected = false;
}

void MainView::release_queued_frames() {
  std::lock_guard lock(road.queue_mutex);
  release_all_frames(road.frame_queue);
  for (auto* waiting : {&road.pending_left, &road.pending_right, &road.held_frame}) {
    if (*waiting) release_frame_memory(**waiting);
    waiting->reset();
  }
  upload.frame_held.store(false);
  upload.road_warm.store(false);
}

}  // namespace kd
