#pragma once
// A transfer backend without a GPU: lanes are plain records, command buffers are gl_command_buffer
// records completed in commit order by a thread of the stub (as the completion watcher does), pixel
// buffers are heap blocks, and "textures" are byte images kept by texture name, so an upload followed by
// a readback returns the bytes the upload wrote, rows padded as a GPU copy pads them. A test can hold
// the GPU (committed buffers wait), fail it (buffers complete with the error status) and count calls.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "system/backends/gl_command_buffer.h"
#include "system/gpu/texture_sizes.h"
#include "system/resources/resource_system.h"
#include "system/transfers/transfer_backend.h"

namespace kavo::test {

class stub_transfer_gpu {
 public:
  stub_transfer_gpu() : m_completer([this] { complete_loop(); }) {}
  ~stub_transfer_gpu() {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
      m_held = false;
    }
    m_cv.notify_all();
    m_completer.join();
  }

  void hold(bool held) {
    {
      std::lock_guard lock(m_mutex);
      m_held = held;
    }
    m_cv.notify_all();
  }
  std::atomic<bool> fail_batches{false};
  std::atomic<bool> fail_reserve{false};
  std::atomic<bool> fail_finish{false};
  std::atomic<bool> fail_write{false};
  std::atomic<bool> fail_enter{false};  // the lane's thread gets no context
  // A step whose fail_* flag is set (reserve, write, finish) lets this many calls through first, so of
  // two uploads the second fails.
  std::atomic<int> successes_before_failure{0};
  std::atomic<int> batches_begun{0};
  std::atomic<int> reservations{0};  // pixel buffers made (not reused)
  std::atomic<int> writes{0};
  std::atomic<int> reads{0};

  // The committed buffers not yet completed.
  size_t committed() {
    std::lock_guard lock(m_mutex);
    return m_committed.size();
  }

  // A frame command buffer owned by the calling thread, for frame readbacks.
  kavo::system::gl_command_buffer* new_frame_buffer() {
    std::lock_guard lock(m_mutex);
    m_frame_queue.owner = std::this_thread::get_id();
    return make_buffer_locked(&m_frame_queue);
  }
  void commit(kavo::system::gl_command_buffer* buffer) { commit_buffer(buffer); }

  // The pixel buffers made and not released.
  size_t live_pixel_buffers() {
    std::lock_guard lock(m_mutex);
    return m_buffers.size();
  }
  // The bytes a texture name holds (what write_texture stored), or set directly.
  void set_texture_bytes(uint32_t name, std::vector<uint8_t> bytes) {
    std::lock_guard lock(m_mutex);
    m_textures[name] = std::move(bytes);
  }
  std::vector<uint8_t> texture_bytes(uint32_t name) {
    std::lock_guard lock(m_mutex);
    auto found = m_textures.find(name);
    return found != m_textures.end() ? found->second : std::vector<uint8_t>{};
  }

  kavo::system::transfer_backend backend() {
    using namespace kavo::system;
    transfer_backend b;
    b.create_lane = [this](const char*) {
      std::lock_guard lock(m_mutex);
      m_lanes.push_back(std::make_unique<gl_command_queue>());
      return reinterpret_cast<transfer_lane*>(m_lanes.back().get());
    };
    b.enter_lane = [this](transfer_lane* lane) {
      if (fail_enter) return false;
      reinterpret_cast<gl_command_queue*>(lane)->owner = std::this_thread::get_id();
      return true;
    };
    b.leave_lane = [this](transfer_lane* lane) {
      // As the GL queue's release: the lane's committed buffers complete first.
      auto* queue = reinterpret_cast<gl_command_queue*>(lane);
      std::unique_lock lock(m_mutex);
      m_cv.wait(lock, [this, queue] {
        for (auto* buffer : m_committed) {
          if (buffer->queue == queue) return false;
        }
        return m_running_queue != queue;
      });
    };
    b.destroy_lane = [](transfer_lane*) {};
    b.begin_batch = [this](transfer_lane* lane, const char*) {
      ++batches_begun;
      std::lock_guard lock(m_mutex);
      return make_buffer_locked(reinterpret_cast<gl_command_queue*>(lane));
    };
    b.commit_batch = [this](gl_command_buffer* buffer) { return commit_buffer(buffer); };
    b.reserve_pixel_buffer = [this](pixel_buffer& buffer, uint64_t bytes) {
      if (fails(fail_reserve)) return false;
      if (buffer.mapped != nullptr && buffer.capacity >= bytes) return true;
      ++reservations;
      std::lock_guard lock(m_mutex);
      m_buffers.erase(buffer.native);
      const uint32_t name = m_next_buffer++;
      auto block = std::make_unique<uint8_t[]>(bytes);
      buffer.native = name;
      buffer.mapped = block.get();
      buffer.capacity = bytes;
      m_buffers[name] = std::move(block);
      return true;
    };
    b.release_pixel_buffer = [this](pixel_buffer& buffer) {
      std::lock_guard lock(m_mutex);
      m_buffers.erase(buffer.native);
      buffer = {};
    };
    b.write_texture = [this](uint32_t buffer, texture t, const texture_desc& desc) {
      ++writes;
      if (fails(fail_write)) return false;
      const uint32_t name = resource_system::ptr != nullptr ? resource_system::ptr->get_texture_handle(t) : 0;
      std::lock_guard lock(m_mutex);
      auto found = m_buffers.find(buffer);
      if (found == m_buffers.end()) return false;
      const uint64_t bytes = texture_descriptor_bytes(desc);
      m_textures[name].assign(found->second.get(), found->second.get() + bytes);
      m_texture_widths[name] = desc.width;
      return true;
    };
    b.read_texture = [this](const texture_readback_copy& copy) {
      ++reads;
      std::lock_guard lock(m_mutex);
      auto buffer = m_buffers.find(copy.buffer);
      auto image = m_textures.find(copy.texture_name);
      if (buffer == m_buffers.end() || image == m_textures.end()) return false;
      const uint64_t pixel = static_cast<uint64_t>(texture_pixelformat_bytesize(copy.desc.pixel_format));
      const uint64_t image_row = static_cast<uint64_t>(copy.desc.width) * pixel;
      for (int32_t row = 0; row < copy.height; ++row) {
        const uint64_t from = (static_cast<uint64_t>(copy.y + row)) * image_row + static_cast<uint64_t>(copy.x) * pixel;
        if (from + static_cast<uint64_t>(copy.width) * pixel > image->second.size()) return false;
        std::memcpy(buffer->second.get() + static_cast<uint64_t>(row) * copy.row_pitch, image->second.data() + from,
                    static_cast<uint64_t>(copy.width) * pixel);
      }
      return true;
    };
    b.copy_texture = [](texture, texture) { return true; };
    b.finish_writes = [this] { return !fails(fail_finish); };
    return b;
  }

 private:
  bool fails(const std::atomic<bool>& flag) {
    if (!flag) return false;
    int left = successes_before_failure.load();
    while (left > 0)
      if (successes_before_failure.compare_exchange_weak(left, left - 1)) return false;
    return true;
  }

  kavo::system::gl_command_buffer* make_buffer_locked(kavo::system::gl_command_queue* queue) {
    auto buffer = std::make_unique<kavo::system::gl_command_buffer>();
    buffer->queue = queue;
    buffer->status.store(kavo::system::command_buffer_status::enqueued);
    m_owned.push_back(std::move(buffer));
    return m_owned.back().get();
  }

  bool commit_buffer(kavo::system::gl_command_buffer* buffer) {
    {
      std::lock_guard lock(m_mutex);
      buffer->status.store(kavo::system::command_buffer_status::committed);
      m_committed.push_back(buffer);
    }
    m_cv.notify_all();
    return true;
  }

  void complete_loop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_cv.wait(lock, [this] { return m_stopping || (!m_held && !m_committed.empty()); });
      if (m_committed.empty()) {
        if (m_stopping) return;
        continue;
      }
      if (m_held) continue;
      kavo::system::gl_command_buffer* buffer = m_committed.front();
      m_committed.pop_front();
      m_running_queue = buffer->queue;
      lock.unlock();
      buffer->status.store(fail_batches ? kavo::system::command_buffer_status::error
                                        : kavo::system::command_buffer_status::completed);
      for (auto& handler : buffer->completed_handlers) handler(buffer);
      lock.lock();
      m_running_queue = nullptr;
      m_cv.notify_all();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_held = false;
  bool m_stopping = false;
  kavo::system::gl_command_queue* m_running_queue = nullptr;
  std::deque<kavo::system::gl_command_buffer*> m_committed;
  std::vector<std::unique_ptr<kavo::system::gl_command_buffer>> m_owned;
  std::vector<std::unique_ptr<kavo::system::gl_command_queue>> m_lanes;
  kavo::system::gl_command_queue m_frame_queue;
  std::map<uint32_t, std::unique_ptr<uint8_t[]>> m_buffers;
  uint32_t m_next_buffer = 1;
  std::map<uint32_t, std::vector<uint8_t>> m_textures;
  std::map<uint32_t, int32_t> m_texture_widths;
  std::thread m_completer;  // last: started once every member above exists
};

}  // namespace kavo::test
