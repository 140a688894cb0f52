#pragma once
// The display application's one view and controller, owned by the application object: built with it
// (nothing started), `init` once the main window exists, `render_ui` and `render` every frame of the
// main loop, `shutdown` when the main window closes. It owns the road of a frame from the frame link's
// receive buffers to the screen, the settings it mirrors from config.ini and the user-facing messages.
//
// Threads: everything runs on the main thread except `handle_image` (the frame link's receive thread),
// the two queue timers (task-manager workers), the display thread (`process_frames`, which hands frames
// to the uploader through `display_frame`), the upload completions (the uploader's thread; they only
// queue main-thread tasks) and the message queues (any thread). The state is grouped by owner, and each
// group says which thread or lock covers it: the frame queue, the waiting stereo eyes and the capacity
// are `road`, under its `queue_mutex`; the stream's clock values that other threads read are atomics in
// `stream`. GPU objects and the display processing are touched on the main thread only.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "KavoDisplayCommon/audio/audio_manager.h"
#include "KavoDisplayCommon/bridges/rgb10_bridge.h"
#include "KavoDisplayCommon/bridges/rgb_to_p216_bridge.h"
#include "KavoDisplayCommon/bridges/rgb_to_uyvy_bridge.h"
#include "KavoDisplayCommon/bridges/stereo_sbs_bridge.h"
#include "KavoDisplayCommon/bridges/yuv210_to_yuv_bridge.h"
#include "KavoDisplayCommon/config/ofx_config.h"
#include "KavoDisplayCommon/display/display_pacing.h"
#include "KavoDisplayCommon/display/frame_display.h"
#include "KavoDisplayCommon/display/frame_losses.h"
#include "KavoDisplayCommon/display/full_size_reader.h"
#include "KavoDisplayCommon/display/queue_depth.h"
#include "KavoDisplayCommon/display/refused_frame_log.h"
#include "KavoDisplayCommon/main_view/diagnostics/road_trace.h"
#include "KavoDisplayCommon/main_view/frame_data.h"
#include "KavoDisplayCommon/main_view/mem_pool.h"
#include "KavoDisplayCommon/main_view/panels/slider_save_pacing.h"
#include "KavoDisplayCommon/main_view/message_queue.h"
#include "KavoDisplayCommon/main_view/road_transit.h"
#include "KavoDisplayCommon/main_view/ui_frame/tester_panel.h"
#include "KavoDisplayCommon/main_view/view_handle.h"
#include "KavoDisplayCommon/ndi/ndi_feed_layout.h"
#include "KavoDisplayCommon/ndi/ndi_output.h"
#include "KavoDisplayCommon/ndi/ndi_push_order.h"
#include "KavoDisplayCommon/plugin_installer/plugin_install_task.h"
#include "KavoDisplayCommon/tester/tester.h"
#include "KavoDisplayCommon/texture_share/texture_share_finder.h"
#include "KavoDisplayCommon/texture_share/texture_share_receiver.h"
#include "color/icc/icc_transform.h"
#include "color/lut/lut.h"
#include "core/fbstring.h"
#include "network/zmq/client_zmq.h"
#include "system/app/edr_info.h"
#include "system/gpu/resource_id.h"
#include "system/transfers/texture_transfer_types.h"

namespace kavo {
class app;
}

namespace kd {

struct frame_upload_layout;
struct stereo_join;

enum class view_mode : int32_t { main_layout = 0, fullscreen_preview = 1 };

// The rate the application asks the shell to draw its main window at.
inline constexpr int32_t ui_frames_per_second = 60;

class MainView {
 public:
  MainView();
  // First closes `self`, so work still queued on the process-wide services finds the view gone. When
  // `shutdown` never ran (an exit that skipped the window's close), it then stops the display thread and
  // the frame link's client, whose threads would otherwise deliver into members being destroyed, and
  // gives the queued frames back to the memory pool while there is one. GPU objects are left to the GPU
  // system's release.
  ~MainView();
  MainView(const MainView&) = delete;
  MainView& operator=(const MainView&) = delete;

  // Always true. The first reads config.ini; the second takes the record the start has read already.
  bool init(kavo::app& app);
  bool init(kavo::app& app, const OfxConfig& config);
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

  // The frame of the user interface (ui_frame/), main thread, from render_ui and render.
  // The menu bar into the shell's menu model: View, [Developer], Help.
  void draw_menu(kavo::app& app);
  // "Check for updates...": starts the updater's check unless one runs; its answer comes as a message.
  void check_for_updates();
  // The split layout of view mode 0: pipeline row, preview and status row on the left, cards on the right.
  void draw_main_layout();
  void draw_advanced_window();
  void draw_about();
  // The test-pattern window while its flag is set.
  void draw_tester();
  // The keyboard shortcuts, once per frame.
  void handle_keys();
  // Help > "Open logs...": hands the data folder to the desktop; a desktop that cannot open it (no
  // handler, a failing one) is told as an error with the folder's path. Watched every frame.
  void open_log_folder();
  void watch_log_folder_opens();

  // The panels inside the split layout (panels/), main thread.
  void draw_pipeline_bar();
  void draw_preview_pane();
  // The size in the UI's unit the picture takes in the window, for the display processing's next run.
  void note_picture_shown(float width, float height);
  // The full-window view's picture, fitted to the main window.
  void note_full_window_picture();
  void draw_status_strip();
  void draw_settings_cards();
  void draw_input_section();
  void draw_output_section();
  void draw_audio_section();
  void draw_display_section();
  // The RAW / SDR / HDR choice and its note, for PQ input only.
  void draw_preview_modes();
  // The Advanced window's body.
  void draw_advanced_section();
  // The frame socket's connection (connection.cpp). Main thread.
  // Connects when not connected, otherwise disconnects; nothing once shutting down.
  void resolve_connect();
  // Stops the client, then gives back every queued and waiting frame; the close request it clears.
  // A link that timed out before its first frame reports that the plug-in could not be reached.
  bool close_connection();
  // 0 not connected, 1 connected but nothing received yet or silent for 2 s, 2 receiving.
  int connection_state() const;
  // A header of another wire-format version came within the last 3000 ms.
  bool plugin_version_mismatch() const;
  // The start-up's automatic connection: a texture-sharing server that names KavoDisplay or a grading
  // host, else the frame socket, without an error popup on failure.
  void try_auto_connect();
  // The texture-sharing source (texture_share_connection.cpp). Main thread.
  // Closes the frame socket's connection and any earlier server's, then connects the receiver to
  // server `i` of the finder's list; a failed connect leaves no server connected.
  void connect_to_texture_share(int i);
  bool is_texture_share_connected() const;
  // Disconnects the receiver; its frames still on their way are not shown.
  void close_texture_share_connection();
  // Runs try_auto_connect on the main thread half a second from now; init arms it when the settings
  // ask for it.
  void schedule_auto_connect();

  // Any thread. `on_ok` (may be empty) runs on the main thread when the user confirms the message.
  void queue_error_msg(const kavo::fbstring& text, const std::function<void()>& on_ok);
  void queue_info_msg(const kavo::fbstring& text, const std::function<void()>& on_ok);

  // The settings mirror. Values that would break their users are mended here, in memory only: the file
  // keeps what it holds until the user changes that key.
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
  // With `road.queue_mutex` held. The flag is not used.
  void enqueue_frame_locked(frame_data frame, bool flag);
  void flush_pending_stereo_frame_locked(std::optional<frame_data>& pending);
  void flush_pending_stereo_frames_locked();
  // The display thread's body (display_thread.cpp): frames at the stream's pace while `display.buffered`.
  void process_frames();
  // Starts the display thread unless it runs; init does, and a test of the road without a window.
  void start_display_thread();
  // Ends the display thread's wait early: shutdown, a new rate, the road's place given back.
  void wake_display_thread();
  // Shows `frame` (the last frame of a stopped stream, from the main thread) or, when it is empty, the
  // earliest queued one (the display thread): its upload is started and its buffers go back
  // (frame_upload.cpp).
  void display_frame(frame_data frame);
  // A frame that is not shown: counted by cause, and in dropped_frames unless the stream had ended.
  void count_loss(frame_loss cause, uint32_t frames = 1);
  // One frame period of `rate` (frame_period_reached) has passed on the system clock since init. The
  // display path paces itself and does not ask.
  bool frame_due(kavo::network::fps rate) const;
  // Main thread (frame_processing.cpp). A new frame's texture (`reprocess` false) becomes the active
  // one, whose display processing runs in the next render; `reprocess` true runs the processing again
  // now on the active texture with `processing.last_header` after a setting changed.
  void frame_uploaded(kavo::system::texture texture, const kavo::network::image_header& header, bool reprocess);
  // Both passes on the active texture with the current settings. Main thread, inside a frame.
  void run_display_processing();
  // The display processing again on the last frame, when there is one.
  void reprocess_last_frame();
  // The headroom handed to the display pass and the window's colour space, from the preview settings.
  void update_preview_environment();
  bool preview_is_pq() const;
  bool preview_mapping_active() const;
  // The NDI feed (ndi_feed.cpp), main thread. Takes over `texture` (its release is always queued):
  // when NDI is on, converts it into the NDI layout of `signal_fmt` and starts the read-back.
  void process_ndi(kavo::system::texture texture, const kavo::network::image_header& header);
  // Starts the read-back of a bridge output once the GPU has finished the frame, unless the NDI
  // output already holds enough frames to cover its delay. The read-back takes its place in the order
  // the frames go out in as it starts.
  void download_texture_data(kavo::system::texture texture, ndi_image_fmt fmt,
                             const kavo::network::image_header& header);
  // A CPU way to P216 for a received 10-bit frame, beside the GPU one.
  void send_cpu_frame_to_ndi(const frame_data& frame);

  // The user's 3D LUT and the display's ICC transform (lut_loading.cpp, icc_display_lut.cpp).
  // Starts loading a .cube or .icc file on a thread of its own: the name shows at once, and the render
  // after the task ends applies the LUT. A failed load keeps the LUT in use. Always true.
  bool load_lut(const kavo::fbstring& path);
  // The transform from sRGB to a display profile; bytes that give no usable profile leave it empty and
  // nothing pending.
  void create_icc_transform(const kavo::fbvector<uint8_t>& profile);
  // A new display profile (none: nothing changes): its ICC LUT is built by the next render with
  // `settings.use_icc` on.
  void update_icc(const kavo::fbvector<uint8_t>& profile);
  // Builds `icc.icc_lut` from `icc.icc_transform`, releasing the previous profile's texture.
  void update_icc();

  // The frame queue as it stands, each read under `road.queue_mutex` (queue_readings.cpp): whoever
  // looks at the road from outside (the tests) goes through these and never holds its lock.
  struct queue_snapshot {
    size_t queued = 0;
    size_t capacity = 0;
    // The eyes waiting for their other eye.
    std::optional<kavo::network::image_header> waiting_left, waiting_right;
    bool eye_waiting() const { return waiting_left || waiting_right; }
  };
  size_t queued_frames();
  queue_snapshot snapshot_queue();
  // Takes every queued frame off the queue, earliest first; the caller gives their buffers back.
  kavo::fbvector<frame_data> take_queued_frames();

  // Where frames are on the road, for the tests and the benchmark that time it: received (the frame
  // link's thread), taken off the queue (display thread), uploaded (the uploader's thread), through the
  // display processing (main thread). Set before init, left alone while the view runs.
  // `taken`: a new frame reached frame_uploaded; `processed`: the passes ran on it (or on the active
  // frame again); `given_back`: the clean-up after the stream stopped released it unseen (from the queue,
  // or as the kept last frame once newer frames had come).
  enum class road_point { received, dequeued, uploaded, taken, processed, given_back };
  std::function<void(road_point, const kavo::network::image_header&)> road_observer;
  // The road's trace for a run watched from outside (diagnostics/road_trace.h), main thread; off unless
  // KAVO_ROAD_TRACE is set.
  road_trace trace;

  // Ends the application (the application object's quit), for the view's own controls.
  std::function<void()> quit_callback;

  // The view's state, one struct per owner: the thread that alone touches it, or the lock that guards
  // it, or atomics for values several threads read. A new member goes into the struct of its owner; a
  // new owner (a panel, a feed, a source) gets a struct of its own here.

  // The plug-in's update at start (KavoDisplay/plugin_at_start.h), main thread: a task, since pkexec may
  // wait for a password; a failure is told once, as an error message. The end stops it and the
  // reinstall's within plugin_task_stop_bound.
  struct plugin_update_state {
    plugin_install_task at_start;
  };
  plugin_update_state plugin_update;
  // Takes the start's update report once it is there and tells a failure (render_ui, every frame).
  void take_plugin_update_report();

  // Messages, drawn as the "Runtime Error" and "Information" popups. The queues take entries from any
  // thread (each has its own lock); the popups' flags are the main thread's.
  struct user_messages {
    message_queue error_messages;
    message_queue info_messages;
    bool error_popup_open = false;
    bool info_popup_open = false;
  };
  user_messages messages;

  // What timers, main-thread jobs and upload completions hold instead of `this`.
  view_handle self{this};

  // Life cycle: init, shutdown and the hand-offs to the main thread that shutdown closes.
  struct life_cycle {
    std::atomic<bool> shutting_down{false};
    std::mutex display_lock;   // render against shutdown
    std::mutex handoff_mutex;  // over handoffs_closed and the hand-offs it lets through
    bool handoffs_closed = false;
    std::chrono::system_clock::time_point start_time{};  // init's, main thread
  };
  life_cycle life;

  // The settings mirror (settings_mirror.cpp), main thread: a member for each key of config.ini the
  // view acts on; a new key's member goes here, and into the load and the saved keys' table there.
  struct settings_mirror {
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
  };
  settings_mirror settings;

  // The receive pool lent to the frame link's client, whose receive thread fills it; it keeps its own
  // slots.
  mem_pool frame_pool;

  // The frame queue with the mutex that guards it: the receive thread fills it, the display thread
  // and the clean-up timer take from it, a close and shutdown empty it. Every member after
  // `queue_mutex` is read and written with it held (the *_locked functions below are called so).
  struct frame_road {
    std::mutex queue_mutex;
    frame_heap frame_queue;
    size_t queue_capacity = 16;
    std::optional<frame_data> pending_left;
    std::optional<frame_data> pending_right;
    bool rate_fallback_logged = false;
    queue_depth depth_rule;                // the latency the display thread keeps (queue_depth.h)
    std::optional<frame_data> held_frame;  // a due frame waiting for the road's place (road_transit.h)
  };
  frame_road road;

  // The stream's clock as the receive thread last saw it, for the display thread, the timers and the
  // main thread: atomics, written by the receive thread.
  struct stream_clock {
    std::atomic<int64_t> last_arrival{0};      // steady clock, nanoseconds
    // Between the last two received frames (0 until two came), for the About and tester windows.
    std::atomic<int64_t> received_interval_ns{0};
    std::atomic<double> last_frame_time{0.0};  // the last header's time, truncated
    std::atomic<double> stream_fps{25.0};      // the last header's rate as counted
  };
  stream_clock stream;

  // The display thread and what starts, stops and wakes it. `display_running` is stored under
  // `pacing_mutex`, so a thread about to wait sees it; the queue timers set and clear `buffered`;
  // `pacing` is the display thread's own.
  struct display_loop {
    std::thread display_thread;
    std::mutex pacing_mutex;
    // Shutdown's, a rate change's and the road's place given back; otherwise the wait runs to its
    // deadline.
    std::condition_variable pacing_cv;
    std::atomic<bool> display_running{true};
    std::atomic<bool> buffered{false};  // the display thread shows frames only while set
    display_pacing pacing;
  };
  display_loop display;

  // What the road counts, for the statistics, the benchmark and the tests: atomics, any thread.
  struct road_counts {
    std::atomic<int32_t> dropped_frames{0};
    // Frames `display_frame` took off the road (from the queue or the last-frame task), uploaded or not.
    std::atomic<uint32_t> displayed_frames{0};
    std::atomic<int32_t> idle_ticks{0};  // display-thread iterations that showed nothing
    // The frames the road did not show, by cause; `dropped_frames` is their sum without stream_end.
    frame_loss_counts losses;
  };
  road_counts counts;

  // The frame upload, from the display thread (or the main thread's last frame) to the uploader's
  // completions.
  struct upload_state {
    std::atomic<int32_t> uploads_in_flight{0};  // pushed, completion not yet handed on; shutdown waits for 0
    int32_t max_texture_side = 0;               // the GPU's, set by init before the display thread starts
    refused_frame_log refused_frames;           // any thread
    // The road's one place from an upload to its processing (road_transit.h): taken by the display
    // thread, given back by the guard on whatever thread lets it go last.
    std::atomic<int32_t> frames_in_transit{0};
    std::atomic<bool> frame_held{false};  // road.held_frame is set; read by the display thread's wait
    // A frame of this connection went through the display processing: the road's objects exist.
    std::atomic<bool> road_warm{false};
  };
  upload_state upload;

  // Format bridges, main thread. The NDI feed's three (no caller until it exists) and the two of the
  // upload road: the stereo join and the V210 decode. Each builds its shader on first use; shutdown
  // releases them.
  struct format_bridges {
    Rgb10Bridge rgb10_bridge;
    RgbToUYVYBridge rgb_to_uyvy_bridge;
    RgbToP216Bridge rgb_to_p216_bridge;
    StereoSbsBridge stereo_sbs_bridge;
    Yuv210ToYuvBridge yuv210_bridge;
  };
  format_bridges bridges;

  // The built-in test-pattern source, publishing on the default stream; driven by its panel, stopped
  // at shutdown.
  Tester tester;

  // Display processing, main thread. `active_texture` is the main view's own reference to the last new
  // frame's texture, kept until the next new frame replaces it, so a re-processing never samples a
  // texture that went back to the pool.
  struct display_processing {
    FrameDisplay frame_display;
    // Held while the NDI feed sends the processed picture, which goes out at the frame's size.
    std::optional<full_size_reader> ndi_full_size;
    kavo::system::texture active_texture{};
    kavo::network::image_header last_header;  // of the last frame given to frame_uploaded
    bool processing_due = false;              // a new active frame waits for its display processing
    bool first_frame_pending = false;         // "Preview ready" waits for the first processed frame
    bool mask_enabled = false;
    float mask_opacity = 1.0f;
    kavo::edr_info edr_info;  // the main window's screen, refreshed every frame
    int32_t applied_colorspace = -1;
    float edr_headroom = 1.0f;
    float max_edr = 1.0f;
    road_transit_ptr active_transit;  // the place on the road of the frame whose processing is due
  };
  display_processing processing;

  // The display's ICC transform (icc_display_lut.cpp), main thread.
  struct display_icc {
    kavo::fbvector<uint8_t> icc_profile;  // as read from the main window's screen at start
    kavo::color::icc_transform icc_transform;
    bool icc_lut_pending = false;
    kavo::fbvector<float> icc_lut_data;  // the ICC LUT's texels, RGBA
    kavo::system::texture icc_lut{};     // the transform as a 3D LUT; 0 without one
  };
  display_icc icc;

  // The user's 3D LUT and the task that loads it (lut_loading.cpp): the main thread and the task hand
  // `lut` over through `lut_state`; `lut_name` and `lut_enabled` are the main thread's.
  struct user_lut_load {
    // Called on the loading task's thread before it reads the file, for the tests; may throw.
    std::function<void(const kavo::fbstring&)> lut_task_observer;
    kavo::color::lut lut;  // the loading task's result, read by the main thread in state 3 only
    kavo::fbstring lut_name;
    std::atomic<int32_t> lut_state{0};  // 0 none, 1 loading, 2 failed, 3 loaded and waiting, 4 applied
    bool lut_enabled = false;           // the user's 3D LUT is in use
    std::future<void> lut_task;         // last: its destruction waits for the task using the members above
  };
  user_lut_load user_lut;

  // The picture's source, the frame socket (connection.cpp) or a texture-sharing server
  // (texture_share_connection.cpp); main thread but for `close_requested`.
  struct source_connection {
    std::shared_ptr<kavo::network::client_zmq> client;
    bool connected = false;
    bool auto_connect_attempt = true;  // the attempt under way was started by the automatic connection
    // Set by the client's time-out on the frame link's thread; the next render_ui closes the connection.
    std::atomic<bool> close_requested{false};
    int64_t client_started_ns = 0;   // the client's last-receive time when it started: nothing heard yet
    int64_t connect_started_ns = 0;  // steady clock, just before the client started: frames since count
    // The link's time-out closed the last connection after its frames had come: the status row says so
    // until a connection is made again, which only the user does.
    bool link_lost = false;
    // The texture-sharing servers, listed from init until shutdown.
    std::unique_ptr<TextureShareFinder> texture_share_finder;
    // Made by the first texture-sharing connection and kept; its frame callback runs on the upload
    // thread and only queues a main-thread task.
    std::unique_ptr<TextureShareReceiver> texture_share_receiver;
    int32_t texture_share_index = -1;  // the finder's entry the receiver is connected to
    // Counts texture-sharing connects and closes: a frame queued for the main thread under an earlier
    // count belongs to a source that has gone since, and is not shown.
    uint64_t texture_share_generation = 0;
  };
  source_connection connection;

  // NDI (ndi_life.cpp, ndi_feed.cpp): the sender and the audio hub it pulls from. Main thread, but for
  // `ndi_ready`, which the feed's workers read, and the output's own members (ndi_output.h). The
  // output's video delay is what the frame queue and the upload make room for.
  // A read-back frame on its way into the output, with the time of the frame it shows.
  struct ndi_feed_frame {
    ndi_out_data data;
    int64_t time = 0;
  };
  struct ndi_state {
    ndi_output output;
    ndi_push_order<ndi_feed_frame> push_order;  // the read-backs' turns (main thread)
    std::atomic<bool> ndi_ready{false};  // the runtime initialised and the sender started
    bool initialized = false;            // NDIlib_initialize succeeded: NDIlib_destroy at shutdown
    std::unique_ptr<AudioManager> audio_hub;
    bool size_warned = false;             // the picture was scaled down to fit, said once per run
    kavo::system::texture ndi_texture{};  // the bridge output on its way to the read-back
    int32_t ndi_eotf = 0;                 // the transfer every NDI frame names (the Output card's; not saved)
    unsigned ndi_time_us = 0;             // the last frame's conversion and read-back start, for the About window
  };
  ndi_state ndi;

  // Textures and UI state, main thread: what the menus, panels and windows keep between frames.
  struct ui_state {
    kavo::system::texture background_texture{};
    kavo::system::texture logo_texture{};
    bool menu_visible = true;
    bool menu_toggle = true;  // the Tab key's toggle
    // The frame's windows (ui_frame/): open while set; their close buttons clear them.
    bool advanced_open = false;
    bool about_open = false;
    bool tester_open = false;
    tester_panel_state tester_panel;  // the Tester window's settings and timing rings
    // The shell's window states as the View menu's check marks show them, refreshed every frame.
    bool stay_on_top = false;
    bool fullscreen = false;
    // The language menu's check: config.ini's `language` once, then the last language chosen (the UI
    // keeps the language it started with until the next start).
    std::optional<kavo::fbstring> current_lang;
    int64_t about_drawn_us = 0;  // the About window's last diagnostics, system clock
    std::vector<pid_t> log_folder_opens;  // xdg-open runs of "Open logs..." not yet ended
  };
  ui_state ui;

  // The panels (panels/) and the Advanced window, main thread: what they keep between frames. The
  // reinstall runs as a task (pkexec may wait for a password); its result is taken on the main thread.
  struct panel_state {
    bool mismatch_warned = false;  // the mismatch was logged for this connection
    int32_t reinstall_result = 0;  // 0 none, 1 reinstalled, -1 failed, -2 nothing to install
    update_failure reinstall_failure = update_failure::none;  // why, after -1
    plugin_install_task reinstall_task;
    kavo::fbstring reinstall_source;  // the folder the running reinstall installs from
    // The installer the "Reinstall Plugin" button runs, on the task's thread, with the task's stop;
    // empty: the plug-in updater with the bundled plug-in. Tests put one of their own here.
    std::function<update_report(const kavo::fbstring& source, std::stop_token stop)> reinstall_plugin;
    // A LUT load started from the Display card, until it ends, and the name of the LUT in use before
    // it, which a failed load gives back.
    bool lut_load_watched = false;
    kavo::fbstring lut_name_before;
    slider_save_pacing gamma_saves;
    slider_save_pacing gain_saves;
    // The Audio card's "Bundle ID" field and the capture's id it was last filled from.
    kavo::fbstring bundle_id_filled_from;
    char bundle_id_field[256] = {};
    // The Advanced window's A/V offset and minimum buffer, dragged.
    slider_save_pacing audio_offset_saves;
    slider_save_pacing min_buffer_saves;
    // config.ini's `beta_updates` as the Advanced window shows it: read when the window opens (the UI
    // frame after one it was not drawn in), written on a toggle, never parsed in every frame.
    std::optional<bool> beta_updates;
    int advanced_drawn_frame = -1;
  };
  panel_state panels;

 private:
  // Runtime, sender, hub and the output's and the capture's settings at init; their end at shutdown.
  void start_ndi(const OfxConfig& config);
  void apply_ndi_audio_enabled(bool enabled);
  void stop_ndi_and_capture();
  void end_ndi_runtime();
  // The image pass's picture, or the raw one, to the NDI feed (one reference handed over).
  void hand_picture_to_ndi();
  kavo::system::texture convert_for_ndi(kavo::system::texture texture, const kavo::network::image_header& header,
                                        ndi_image_fmt fmt);
  void start_ndi_readback(kavo::system::texture texture, ndi_image_fmt fmt, const kavo::network::image_header& header,
                          uint64_t sequence);
  void ndi_readback_done(const kavo::system::texture_transfers::texture_download_result& result, ndi_image_fmt fmt,
                         const kavo::network::image_header& header, uint64_t sequence);
  // Read-back `sequence` done, with its frame or without (failed): pushes every frame now in turn into
  // the output, counting and saying those dropped on the way.
  void push_ndi_in_turn(uint64_t sequence, std::optional<ndi_feed_frame> frame);
  // The feed's tests (tests/kd_ndi_gl) hand the completion results no working read-back delivers.
  friend struct ndi_readback_probe;
  void queue_incoming_locked(frame_data incoming);
  void note_counted_rate_locked(const kavo::network::image_header& header, double counted);
  void arm_queue_timers(double counted_rate);
  void start_display_if_buffered();
  void clean_up_stopped_stream(uint64_t period_us);
  void save_settings_at_shutdown();
  // Into a freshly read config.ini, the saved keys the user changed; `layout` adds the four only the
  // view's controls save.
  void save_changed_settings(bool layout);
  void stop_client();
  // "Could not connect..." in the log, and as a popup unless the automatic connection made the attempt.
  void report_connect_failure();
  // A connection the link's time-out closed after frames had come: the log line with its cause, and the
  // status row's notice.
  void report_lost_link(int64_t silent_ms);
  void release_queued_frames();
  void stop_display_thread();
  bool frames_waiting();
  // A taken frame to the uploader (its buffers go back either way).
  void send_to_road(frame_data frame, road_transit_ptr transit);
  // A due frame while the road's place is taken: it waits, replacing (and counting late) an older one.
  void hold_for_the_road(frame_data frame);
  // The display thread: the waiting frame onto the road once its place is free.
  void send_held_frame();
  void upload_mono(const frame_data& frame, const frame_upload_layout& layout, road_transit_ptr transit);
  void upload_stereo(const frame_data& frame, const frame_upload_layout& left, const frame_upload_layout& right,
                     road_transit_ptr transit);
  void join_eye(const std::shared_ptr<stereo_join>& join, int eye, kavo::system::texture texture,
                const road_transit_ptr& transit);
  // A new frame's texture on the main thread: frame_uploaded, and the frame keeps its place on the road
  // until its processing when it became the active frame.
  void take_uploaded(kavo::system::texture texture, const kavo::network::image_header& header,
                     const road_transit_ptr& transit);
  // frame_uploaded's checks of a texture (a new frame's is released when nothing is connected).
  bool accept_upload(kavo::system::texture texture, bool reprocess);
  // A V210 upload's words decoded into RGB; the words are released (deferred) either way. 0, counted
  // as a dropped frame, when the decode fails (the bridge logs why): the preview keeps its picture.
  kavo::system::texture decode_v210(kavo::system::texture words, const kavo::network::image_header& header);
  // frame_uploaded from the texture in RGB on: it becomes the active texture, or is processed again.
  void show_uploaded(kavo::system::texture texture, const kavo::network::image_header& header, bool reprocess);
  // A stereo pair whose side-by-side texture would exceed the GPU's largest texture.
  bool joined_too_wide(const kavo::network::image_header& left, const kavo::network::image_header& right) const;
  bool describe_or_refuse(const kavo::network::image_header& header, kavo::system::range payload,
                          frame_upload_layout& layout);
  void show_when_due(frame_data frame, int32_t delay_ms);
  // Shutdown, once the display thread has ended: waits (2 s at most) for the uploads it started and
  // runs the main-thread tasks their completions queued, which give the textures back.
  void finish_uploads_in_flight();
  // Queues a job of the road for the main thread, which runs only while the view lives; false once
  // shutdown has run the main-thread queue for the last time (the caller then gives back what the job
  // holds, which nothing would run).
  bool hand_to_main_thread(const char* name, std::function<void()> job);
  // The same for a job that holds something to give back: it runs through `self`, and `give_back` runs
  // instead whenever the job will not (at once when nothing was queued, later when the view is gone).
  bool hand_to_main_thread(const char* name, std::function<void(MainView&)> job, std::function<void()> give_back);
  void set_window_colorspace(int32_t colorspace);
  // The user's LUT (lut_loading.cpp): the task's body; the LUT of state 3 handed to the display
  // processing (true when it was); the wait for the last task.
  void run_lut_task(const kavo::fbstring& path);
  bool apply_loaded_lut();
  void finish_lut_task();

  kavo::app* shell = nullptr;  // the application object init was given, for the window's colour space
  // The saved keys' values in the file as the settings mirror has them (a mended value mended), from
  // load_settings on and after each save; none before a load.
  std::optional<OfxConfig> settings_in_file;
  bool settings_save_failing = false;  // the last save failed and the user was told
};

}  // namespace kd
