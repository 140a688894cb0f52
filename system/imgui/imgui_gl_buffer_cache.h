#pragma once
// Vertex and index buffers of the UI renderer, reused across frames. A frame takes the buffers it
// needs and gives them back when its command buffer has completed (so the CPU never writes bytes the
// GPU may still read); a request takes, among the waiting buffers that are long enough, the one reused
// longest ago, so every buffer keeps turning; a new buffer has room to spare (a power of two at least a
// quarter above the request). Once a second,
// buffers not reused since the previous purge are freed, so buffers that no request fits any more (the
// UI grew past them) do not stay for the life of the window. Buffers are GL buffers with persistent
// coherent mapping (gl_buffers.h).
//
// Threads: dequeue and purge on the thread that draws (it has the GL context); give_back from any
// thread (completion handlers run on the completion watcher). After close(), buffers given back are
// freed through the backend, which defers to the main thread when the caller has no context.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "system/resources/gfx_buffer_data.h"

namespace kavo::ui {

struct cached_buffer {
  kavo::system::gfx_buffer_data gl;  // native name, mapping, size
  double last_reuse = 0.0;           // seconds, set at creation and at each reuse
};

class buffer_cache {
 public:
  using clock_function = std::function<double()>;  // seconds on a steady clock

  explicit buffer_cache(clock_function clock);
  ~buffer_cache();  // frees the waiting buffers (context current)

  // A buffer of at least `length` bytes; false when none could be made.
  bool dequeue(size_t length, cached_buffer& out);
  // A frame's buffers go back together, so a request never finds one of them back and the other not.
  void give_back(std::initializer_list<cached_buffer> buffers);
  // Frees every waiting buffer; later give_backs free theirs.
  void close();

  size_t waiting() const;
  uint64_t created() const;  // buffers made since construction
  uint64_t freed() const;

 private:
  void free_buffer(cached_buffer& buffer);

  clock_function clock_;
  mutable std::mutex mutex_;
  std::vector<cached_buffer> buffers_;
  double last_purge_ = 0.0;
  bool purge_started_ = false;
  uint64_t created_ = 0;
  uint64_t freed_ = 0;
  bool closed_ = false;
};

}  // namespace kavo::ui
