#pragma once
// The processors that copy and compact frames for the publisher: the extension point of the plug-in,
// one implementation per render path (CpuProcessor, GLProcessor).
#include <cstddef>
#include <cstdint>
#include <functional>

#include "network/wire/wire_enums.h"

// One frame as a processor reads it. On the CPU path these are the host's pixels: `pixels` is the
// first pixel of the image's bottom row, rows lie `row_bytes` apart (hosts pad rows or store them top
// first, with negative row bytes) and a pixel has `components` floats (4 RGBA, 3 RGB, 1 alpha). On
// the OpenGL path `pixels` points at the host's texture (gl_texture_image, gl/gl_frame.h) and
// `row_bytes` is unused.
struct frame_view {
  const float* pixels = nullptr;
  ptrdiff_t row_bytes = 0;
  int components = 4;
  int width = 0;
  int height = 0;
};

// How memory from alloc_host_buffer is given back. A plain function, so that pooled buffers can be freed
// after their processor is gone.
using host_buffer_release = void (*)(uint8_t* data);

class ProcessorBase {
 public:
  ProcessorBase(const ProcessorBase&) = delete;
  ProcessorBase& operator=(const ProcessorBase&) = delete;

  // The pass-through copy of one frame.
  virtual void run_display(void* queue, const float* source, float* destination, int width, int height, char* error,
                           size_t capacity) = 0;
  // Compacts `input` into `output` at the small size, then has `completion` called (now or later, on
  // the processor's thread). A compaction that fails or does not start never calls it and says why in
  // `error`.
  virtual void run_compact(void* queue, const frame_view& input, uint8_t* output, int small_width, int small_height,
                           int bytes_per_pixel, char* error, size_t capacity, std::function<void()> completion) = 0;
  // Copies width x height packed RGBA float pixels.
  virtual void copy_in_out(void* queue, const float* source, float* destination, int width, int height) = 0;
  virtual uint8_t* alloc_host_buffer(size_t size);
  virtual void free_host_buffer(uint8_t* data);
  // The function that frees what alloc_host_buffer gave.
  virtual host_buffer_release host_buffer_release_function() const;

  // The payload layout run_compact writes, which the frame header announces.
  kavo::network::pixel_format compact_format() const { return compact_format_; }

 protected:
  explicit ProcessorBase(kavo::network::pixel_format compact_format) : compact_format_(compact_format) {}
  // Each concrete processor is destroyed through its own type.
  ~ProcessorBase() = default;

 private:
  kavo::network::pixel_format compact_format_;
};
