#pragma once
// The state of one frame of the main loop: frame counter, the frame's two command buffers, the
// per-frame text buffer and the frame-complete callbacks. The shell (or the frame harness) writes it at
// the start of every frame and clears it at the end; everything that encodes GPU work or needs the
// frame number reads it here.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "core/fbstring.h"
#include "system/gpu/resource_id.h"

namespace kavo::system {

struct gl_command_buffer;
struct render_pass_desc;
struct render_pass_geom_desc;
struct convert_pass_desc;
struct downsample_pass_desc;
struct gaussian_blur_pass_desc;
struct render_lut_pass_desc;
class geometry_builder;

// Pending gesture input of one native window; a value-initialised record is all zero.
struct native_pan_zoom_gesture {
  float pan[2] = {0.0f, 0.0f};
  float position[2] = {0.0f, 0.0f};
  float wheel[2] = {0.0f, 0.0f};
  float magnify_zoom = 0.0f;
  float scroll_zoom = 0.0f;
  uint64_t sequence = 0;
  bool has_pan = false;
  bool has_magnify = false;
  bool has_wheel = false;
  bool has_scroll_zoom = false;
};

// The frame the main thread encodes (0 before the render system exists).
uint64_t current_render_frame();

class render_system {
 public:
  static render_system* ptr;

  render_system();
  render_system(const render_system&) = delete;
  render_system& operator=(const render_system&) = delete;

  // Written by the main thread; the GPU threads read them to find the frame that is current.
  std::atomic<uint64_t> frame{0};
  std::atomic<gl_command_buffer*> command_buffer{nullptr};
  std::atomic<gl_command_buffer*> async_command_buffer{nullptr};

  // The per-frame text buffer (main thread only).
  char* stack_buffer = nullptr;
  size_t stack_size = 0;
  uint32_t stack_used = 0;
  uint32_t stack_used_prev = 0;  // bytes the previous frame used
  uint32_t stack_used_peak = 0;  // most bytes any frame used
  uint64_t stack_truncations = 0;  // str_fmt calls whose text did not fit whole
  bool stack_warned = false;
  double frame_start_us = 0.0;

  std::mutex callbacks_mutex;  // over frame_complete_callbacks: completion threads drain while main appends
  // Entries stay when drained (empty, with their capacity): a few reused command buffers are the keys.
  std::unordered_map<void*, fbvector<std::function<void()>>> frame_complete_callbacks;
  fbvector<std::function<void()>> async_callbacks;  // main thread only

  // A screenshot asked for by frame number (0 = none) and who receives the drawable's texture.
  uint64_t screenshot_frame = 0;
  std::function<void(texture, uint64_t)> screenshot_callback;

  std::unordered_map<void*, native_pan_zoom_gesture> pan_zoom_gestures;  // by native window

  // Built-in programs and textures (system/passes/render_system_builtins.cpp), made by init(); 0 until
  // then, and 0 for a program that did not build (its passes then draw nothing, logged by the backend).
  texture empty_lut_texture;  // 1x1x1 3D, stands in for a LUT that is not ready
  texture white_texture;      // 1x1 opaque white, drawn with by untextured geometry
  shader lut_3d_shader, lut_1d_shader, lut_tetra_shader, convert_shader, downsample_shader;
  shader lanczos_horiz_shader, lanczos_vert_shader, gaussian_horiz_shader, gaussian_vert_shader, geometry_shader;

  // Main thread, with the resource system and the shader pool installed: the backend's vertex state,
  // the ten programs and the two textures. release() gives them back and drops callbacks never run.
  void init();
  void release();
  // Passes, encoded in call order into the frame's command buffer (or the one a descriptor names).
  void render_pass(const render_pass_desc& desc);
  void render_pass_geometry(const render_pass_geom_desc& desc, const geometry_builder& builder);
  void convert_pass(const convert_pass_desc& desc);
  void downsample_pass(const downsample_pass_desc& desc);
  void gaussian_blur_pass(const gaussian_blur_pass_desc& desc);
  void render_lut_pass(const render_lut_pass_desc& desc);
  void generate_mipmap(texture t);

  // Start of a main-window frame, after `frame` was set: installs the buffer, moves the used bytes into
  // the previous and peak counters, stamps the frame start and resets the frame's profiler lists.
  void set_stack_buffer(char* buffer, size_t size);
  // A second window's frame: the same buffer reset, without touching the frame start or the profilers.
  void reset_stack_buffer(char* buffer, size_t size);

  // Formats into the per-frame buffer; the text lives until the next reset. Never overruns: a text that
  // does not fit is cut (or empty when nothing is left) and the warning is logged once per frame.
  template <class... Args>
  const char* str_fmt(fmt::format_string<Args...> format, Args&&... args) {
    if (stack_buffer == nullptr || stack_used >= stack_size) {
      note_truncation();
      return "";
    }
    const size_t room = stack_size - stack_used - 1;
    char* out = stack_buffer + stack_used;
    const auto result = fmt::format_to_n(out, room, format, std::forward<Args>(args)...);
    const size_t written = std::min(result.size, room);
    out[written] = '\0';
    if (result.size > room) note_truncation();
    stack_used += static_cast<uint32_t>(written + 1);
    return out;
  }

  // Runs `callback` on the main thread once the current frame's command buffer has completed; outside
  // a frame, as a main-thread job at once. Once the frame's buffer is committed (the shell's end of the
  // frame), work issued now lies behind its fence: the callback then waits for the next frame buffer's
  // completion, so it runs exactly once and never before that work. Dropped while the task manager is
  // missing or stopped.
  void on_frame_complete(std::function<void()> callback);

  // Completion side (any thread): queues one main-thread job that runs, in registration order, the
  // callbacks left over from earlier frames' ends and those filed under `command_buffer`.
  void process_frame_complete_callbacks_for_buffer(void* command_buffer);
  // Main thread: moves the async callbacks out and queues one main-thread job that runs them.
  void process_async_frame_complete_callbacks();
  // Runs, here and in order, callbacks filed under the null command buffer.
  void process_frame_complete_callbacks();

  // The shell's side of the frame's second command buffer, for a shell that has two frames in flight:
  // at that buffer's commit (main thread) the async callbacks registered so far are sealed into a list
  // of their own, and its completion handler (any thread) queues that list as one main-thread job, so a
  // late completion never runs the next frame's callbacks with its own.
  struct callback_list;
  callback_list* seal_async_callbacks();
  void process_sealed_callbacks(callback_list* sealed);

  // Drops every callback not yet run (release).
  void drop_frame_callbacks();

 private:
  struct late_callback {
    uint64_t after_commit = 0;  // runs with the first frame buffer committed after this one
    std::function<void()> callback;
  };

  void note_truncation();
  // Under callbacks_mutex: a list from the pool (made when none is free).
  callback_list* take_list_locked();
  // One main-thread job that runs the list and gives it back to the pool.
  void queue_list(callback_list* list, const char* name);

  fbvector<late_callback> m_late_callbacks;  // under callbacks_mutex
  fbvector<std::unique_ptr<callback_list>> m_lists;  // every list made; the pool owns them
  fbvector<callback_list*> m_free_lists;            // under callbacks_mutex
};

struct render_system::callback_list {
  fbvector<std::function<void()>> callbacks;
};

}  // namespace kavo::system
