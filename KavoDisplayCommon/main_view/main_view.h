#pragma once
// The display application's one view and controller, owned by the application object: built with it
// (nothing started), `init` once the main window exists, `render_ui` and `render` every frame of the
// main loop, `shutdown` when the main window closes. It owns the road of a frame from the frame link's
// receive buffers to the screen, the settings it mirrors from config.ini and the user-facing messages.
//
// Threads: everything runs on the main thread except `handle_image` (the frame link's receive thread),
// the two queue timers (task-manager workers) and the message queues (any thread). The frame queue, the
// waiting stereo eyes and the capacity are guarded by `queue_mutex`; the stream's clock values that
// other threads read are atomics.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "KavoDisplayCommon/config/ofx_config.h"
#include "KavoDisplayCommon/main_view/frame_data.h"
#include "KavoDisplayCommon/main_view/mem_pool.h"
#include "KavoDisplayCommon/main_view/message_queue.h"
#include "core/fbstring.h"
#include "network/zmq/client_zmq.h"
#include "system/gpu/resource_id.h"

namespace kavo {
class app;
}

namespace kd {

enum class view_mode : int32_t { main_layout = 0, fullscreen_preview = 1 };

class MainView {
 public:
  MainView();
  // When `shutdown` never ran (an exit that skipped the window's close), stops the frame link's client
  // first, whose threads would otherwise deliver into members being destroyed, and gives the queued
  // frames back to the memory pool while there is one. GPU objects are left to the GPU system's release.
  ~MainView();
  MainView(const MainView&) = delete;
  MainView& operator=(const MainView&) = delete;

  // Always true.
  bool init(kavo::app& app);
  void render_ui(kavo::app& app);
  void render(kavo::app& app);
  // Saves the settings, stops the road and gives back every buffer and texture. Once: a second call
  // returns at once, and a render after it does nothing.
  void shutdown();

  // The start screen: the picture, and the "Connect" button that connects (or disconnects).
  void draw_start_screen();
  // "No signal" in the middle of the window once a connected client has heard nothing for 2 s.
  void draw_no_signal();
  // The message popups, every frame; "Information" waits while errors are up.
  void draw_error_msg();
  // Connects when not connected, otherwise disconnects. The frame socket's connection is not built
  // yet: the request is logged.
  void resolve_connect();

  // Any thread. `on_ok` (may be empty) runs on the main thread when the user confirms the message.
  void queue_error_msg(const kavo::fbstring& text, const std::function<void()>& on_ok);
  void queue_info_msg(const kavo::fbstring& text, const std::function<void()>& on_ok);

  // The settings mirror. Values that would break their users are mended here, in memory only: the file
  // keeps what it holds until a save.
  void load_settings(const OfxConfig& config);
  // Writes the picture and layout settings into a freshly read config.ini.
  void save_runtime_config();
  void set_view_mode(kd::view_mode mode);
  void toggle_fullscreen_preview();
  // `mode` 1-4 shows one channel or the luma; choosing the shown mode again returns to colour.
  void toggle_mode(int mode);
  void toggle_buttons();
  void set_menu_visibility(bool visible);

  // The receive pool's frame callback, on the frame link's receive thread: pairs stereo eyes, queues
  // the frame in time order within the capacity (a frame that does not fit is dropped and counted) and
  // arms the timers that start the display and clean up once the stream stops.
  void handle_image(kavo::system::range data, const kavo::network::image_header& header);
  // With `queue_mutex` held. The flag is not used.
  void enqueue_frame_locked(frame_data frame, bool flag);
  void flush_pending_stereo_frame_locked(std::optional<frame_data>& pending);
  void flush_pending_stereo_frames_locked();
  // Shows one frame. The upload to the GPU is not built yet: the frame's buffers go back and the frame
  // is counted in `displayed_frames`.
  void display_frame(frame_data frame);
  // The NDI output's video delay in milliseconds, which the queue makes room for. There is no NDI
  // output yet: it is `ndi_video_delay`, 0 unless set.
  int32_t ndi_video_delay_ms() const { return ndi_video_delay.load(std::memory_order_relaxed); }

  // Ends the application (the application object's quit), for the view's own controls.
  std::function<void()> quit_callback;

  // Messages, drawn as the "Runtime Error" and "Information" popups.
  message_queue error_messages;
  message_queue info_messages;
  bool error_popup_open = false;
  bool info_popup_open = false;

  // Life cycle.
  std::atomic<bool> shutting_down{false};
  std::mutex display_lock;  // render against shutdown
  std::chrono::system_clock::time_point start_time{};

  // Settings mirror.
  float gamma = 1.0f;
  float gain = 1.0f;
  int32_t delay = 0;
  bool show_options = false;
  int32_t view_mode = 0;  // 1: full-window preview
  bool use_icc = true;
  float output_blanking = 0.0f;
  int32_t color_mode = 0;
  int32_t preview_mode = 1;
  int32_t preview_input = 0;
  int32_t preview_primaries = 0;
  int32_t preview_colorspace = 2;
  int32_t signal_fmt = 0;
  bool apply_ndi_settings = false;
  bool autoconnect = true;
  bool show_tester = false;
  bool fps_override = false;
  int32_t fps_override_val = 3;
  float ndi_scaling = 1.0f;
  bool ndi_audio_enabled = false;
  int32_t ndi_audio_offset_ms = 0;
  int32_t ndi_audio_min_buffer_ms = 80;
  int32_t ndi_audio_sample_rate = 0;
  int32_t ndi_audio_channels = 0;
  int32_t ndi_audio_sample_format = 0;

  // Frame road.
  mem_pool frame_pool;
  frame_heap frame_queue;
  std::mutex queue_mutex;
  size_t queue_capacity = 16;
  std::optional<frame_data> pending_left;
  std::optional<frame_data> pending_right;
  std::atomic<bool> display_running{true};
  std::atomic<bool> buffered{false};  // the display thread shows frames only while set
  std::atomic<int32_t> dropped_frames{0};
  std::atomic<int64_t> last_arrival{0};       // steady clock, nanoseconds
  std::atomic<double> last_frame_time{0.0};   // the last header's time, truncated
  std::atomic<double> stream_fps{25.0};       // the last header's rate as counted
  std::atomic<int32_t> ndi_video_delay{0};
  std::atomic<uint32_t> displayed_frames{0};

  // The display's ICC profile as read from its screen at start.
  kavo::fbvector<uint8_t> icc_profile;

  // Connection.
  std::shared_ptr<kavo::network::client_zmq> client;
  bool connected = false;
  bool auto_connect_attempt = true;  // the attempt under way was started by the automatic connection

  // Textures and UI state.
  kavo::system::texture background_texture{};
  kavo::system::texture logo_texture{};
  bool menu_visible = true;
  bool menu_toggle = true;  // the Tab key's toggle

 private:
  void queue_incoming_locked(frame_data incoming);
  void note_counted_rate_locked(const kavo::network::image_header& header, double counted);
  void arm_queue_timers(double counted_rate);
  void start_display_if_buffered();
  void clean_up_stopped_stream(uint64_t period_us);
  void save_settings_at_shutdown();
  // The seven keys both saves write.
  void copy_picture_settings(OfxConfig& config) const;
  void stop_client();
  void release_queued_frames();

  bool rate_fallback_logged = false;  // under queue_mutex
};

}  // namespace kd
