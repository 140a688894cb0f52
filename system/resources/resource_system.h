#pragma once
// The one owner of every GPU object: fixed pools of slots handed out by generational handle, reference
// counts on textures, and a deferred queue that runs releases and other cross-thread GPU actions three
// frames late, so nothing is destroyed while a frame in flight may still use it. Backend-neutral: the
// native objects in a slot are made and freed by the backend, called with the slot after the handle
// was resolved.
//
// Threads: any thread may call the texture operations. The texture-slot mutex is held only while a
// handle is resolved or the free list and generations change, never while the backend works;
// correctness rests on ownership (a texture is used only by holders of a reference, and one the GPU
// may still read is released through the deferred queue). The deferred queue has its own mutex and is
// drained on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/fbstring.h"
#include "system/gpu/handle_pool.h"
#include "system/gpu/resource_id.h"
#include "system/gpu/texture_desc.h"
#include "system/resources/gfx_buffer_data.h"
#include "system/resources/texture_backend.h"
#include "system/resources/texture_data.h"
#include "system/resources/texture_diagnostics.h"

namespace kavo::system {

struct shader_desc;
struct shader_data;
struct compute_desc;
struct compute_data;
struct compute_buffer_desc;
struct compute_buffer_data;
struct compute_dispatch_group_desc;
struct compute_dispatch_group_data;
struct compute_dispatch_desc;
struct compute_threads;
struct lut_desc;
struct range;

class resource_system {
 public:
  static resource_system* ptr;
  static constexpr uint32_t max_textures = texture::capacity;
  // process_delete_queue runs an item once the frame counter is this far past its frame.
  static constexpr uint64_t delete_delay_frames = 3;

  struct delete_queue_item {
    uint64_t frame_id = 0;
    std::function<void()> action;
  };

  explicit resource_system(texture_backend backend = gl_texture_backend());
  ~resource_system();
  resource_system(const resource_system&) = delete;
  resource_system& operator=(const resource_system&) = delete;

  // Textures. 0 and stale handles are ignored (null, false or 0 as the result).
  // 0 when every slot is live, or when the backend made no native texture (the slot goes back).
  texture new_texture(texture_desc desc);
  // In place when the shape is unchanged and the backend can reuse the storage, else re-created under
  // the same handle (reference count unchanged).
  void update_texture(texture t, texture_desc desc);
  texture new_or_update_texture(texture t, texture_desc desc);
  // Drops one reference; the thread that drops the last one pools (flag `pooled`) or frees the texture.
  // `frames` and `label` are accepted for the callers' sake and not used.
  void release(texture t, int frames = -1, const char* label = nullptr);
  int32_t add_ref(texture t);  // the new count; 0 for an invalid handle
  void add_ref_async(texture t);
  void enqueue_release(texture t, int frames = -1, const char* label = nullptr);
  bool texture_is_valid(texture t);
  bool is_valid(texture t);  // valid and its current buffer texture exists
  uint32_t get_texture_handle(texture t);  // the current buffer's GL texture name
  uint32_t get_display_texture_handle(texture t);  // falls back to texture::empty_2d
  // A copy of the stored description, taken under the slot lock; false for 0 or a stale handle.
  bool get_texture_desc(texture t, texture_desc& out);
  texture new_texture_mip_view(texture t, int level);
  void generate_mipmaps(texture t);
  void clone_texture(texture src, texture dst, std::function<void()> done);
  void update_texture_async(texture t, gfx_buffer source, std::function<void()> done, void* command_buffer);
  // A slot for a native texture made elsewhere; 0 when no slot is free.
  texture from_existing_texture(texture_desc desc, uint32_t native_texture, bool owns);
  void create_texture(texture_data* slot, unsigned index);
  int32_t max_mip_map_level(texture t);
  // Surface textures: copy a changed surface into the texture; read the texture back to land in its
  // surface one frame later (neither waits for the GPU).
  bool refresh_texture_from_surface(texture t);
  bool publish_texture_to_surface(texture t);
  // Shutdown: frees every live slot's buffer textures; generations and counts stay as they are.
  void release_all_textures();

  // Native objects of other graphics backends: none here.
  void* get_dx12_device() { return nullptr; }
  void* get_dx12_queue() { return nullptr; }
  void* get_wgpu_device() { return nullptr; }
  void* get_wgpu_texture(texture) { return nullptr; }

  // The slot of a live handle, null otherwise; resolved under the texture-slot mutex, used after it.
  texture_data* resolve(texture t);
  // Under the texture-slot mutex: every live slot's index, ascending.
  fbvector<uint32_t> live_texture_indices();
  uint64_t live_texture_count();  // under the texture-slot mutex
  uint64_t live_fence_count() const { return m_fences.live_count(); }
  texture handle_of(uint32_t index);  // 0 unless the slot is live
  // Shorthand for the texture pool: clears the slot's `pooled` flag before it frees a pooled texture.
  void clear_pooled_flag(texture t);

  // GPU buffers.
  gfx_buffer new_gfx_buffer(const gfx_buffer_desc& desc);
  gfx_buffer_data* resolve(gfx_buffer b) { return m_gfx_buffers.get(b.id); }
  bool write(gfx_buffer b, const void* src, size_t size, size_t offset);
  bool read(gfx_buffer b, void* dst, size_t size, size_t offset);
  void release(gfx_buffer b, int frames = -1, const char* label = nullptr);
  void enqueue_release(gfx_buffer b, int frames = -1, const char* label = nullptr);

  // Fences: no native object; completion is tracked by command buffers, so a fence is always signalled.
  fence new_fence() { return fence{m_fences.emplace()}; }
  bool wait_fence(fence) { return true; }
  bool is_signalled(fence) { return true; }
  void release(fence f, int = -1, const char* = nullptr) { m_fences.remove(f.id); }

  // Deferred queue. Actions are dropped unless the task manager runs.
  void enqueue_custom_action(std::function<void()> action, int frames);
  void process_delete_queue(uint64_t frame);
  // Shutdown: drops every waiting item without running it; the number dropped.
  size_t discard_delete_queue();

  texture_memory_diagnostics get_texture_memory_diagnostics();

  // Shaders, compute states, compute buffers and dispatch, and LUTs live in services of their own
  // (shader_resources, compute_resources, lut_resources); these are their operations under the names
  // callers use, forwarded to the service behind its `ptr`. Without the service: 0, false or null.
  shader new_shader(const shader_desc& request);
  void release(shader s, int frames = -1, const char* label = nullptr);
  void enqueue_release(shader s);
  shader_data* get_shader_data(shader s);
  void release_all_shaders();
  compute new_compute(const compute_desc& request);
  void release(compute c, int frames = -1, const char* label = nullptr);
  compute_data* get_compute_data(compute c);
  void release_all_compute();

  compute_buffer new_compute_buffer(const compute_buffer_desc& desc);
  bool read_compute_buffer(compute_buffer b, void* dst, size_t size, size_t offset = 0);
  bool write_compute_buffer(compute_buffer b, const void* src, size_t size, size_t offset = 0);
  bool clear_compute_buffer(compute_buffer b);
  bool read_compute_buffer_or_cpu(compute_buffer b, void* dst, size_t size, range cpu_copy, size_t offset = 0);
  uint64_t compute_buffer_length(compute_buffer b);
  void release(compute_buffer b, int frames = -1, const char* label = nullptr);
  void release_all_compute_buffers();
  bool is_compute_available();
  bool compute_supports_half_texture();
  bool compute_supports_rgba10_texture();
  int32_t max_threads_per_threadgroup_x(compute c, int kernel);
  int32_t max_total_threads_per_threadgroup(compute c, int kernel);
  compute_threads get_compute_threads_per_threadgroup(compute c, int kernel);
  compute_dispatch_group new_compute_group(const compute_dispatch_group_desc& desc);
  void dispatch_compute(compute c, const compute_dispatch_desc& desc);
  void commit_compute(compute_dispatch_group g, std::function<void(compute_dispatch_group)> done);
  void compute_sync(compute_dispatch_group g);
  void compute_sync();
  void buffer_update_barrier();
  compute_dispatch_group_data* get_compute_group_data(compute_dispatch_group g);
  void release(compute_dispatch_group g);
  void enqueue_release(compute_dispatch_group g);

  lut new_lut(const lut_desc& desc);
  texture new_lut_texture(lut l);
  void release(lut l, int frames = -1, const char* label = nullptr);
  void release_all_lut();
  bool lut_ready(lut l);
  texture get_lut_texture(lut l);
  const lut_desc* get_lut_desc(lut l);
  static bool generate_lut_data(int size, fbvector<float>& out, uint8_t channels, int& width, int& height);

 private:
  texture take_texture_slot(const texture_desc& desc);
  void give_back_texture_slot(texture t);
  void free_texture(texture t, texture_data* slot);
  bool append_action(std::function<void()> action, uint64_t frame_id);

  texture_backend m_backend;

  std::mutex m_texture_mutex;  // free list and generations of the texture slots
  int64_t m_texture_free_head = 0;
  // Free-list links live beside the records, never inside them: the records hold strings and atomics.
  std::unique_ptr<int64_t[]> m_texture_next_free;
  std::unique_ptr<texture_data[]> m_textures;

  pool<fence_data, fence::capacity> m_fences;
  pool<gfx_buffer_data, gfx_buffer::capacity> m_gfx_buffers;

  std::mutex m_queue_mutex;
  fbvector<delete_queue_item> m_delete_queue;
};

// The resource system's deferred queue exists and its task manager runs, so queued actions will run.
bool deferred_queue_runs();

}  // namespace kavo::system
