#pragma once
// The GPU operations on which the transfer threads rest: a context and command queue per thread (a
// "lane"), command buffers, CPU-visible pixel buffers, and the copies between pixel buffers and
// textures. The GL backend supplies them (gl_transfer_backend(), system/backends/gl_transfer_backend.h);
// a test hands the transfer services others, so that their queueing, bounds and callbacks run without
// a GPU. Command buffers are gl_command_buffer records in both cases: the services add completed
// handlers and read the status, the backend makes and commits them.
#include <cstdint>
#include <functional>

#include "system/gpu/texture_desc.h"

namespace kavo::system {

struct gl_command_buffer;
struct transfer_lane;  // backend-defined: one thread's context and command queue

// A CPU-visible GPU buffer kept across transfers (persistently mapped on GL). `mapped` stays valid
// until the buffer is released or grown.
struct pixel_buffer {
  uint32_t native = 0;
  uint8_t* mapped = nullptr;
  uint64_t capacity = 0;
};

// One region of one mip level of a texture copied into a pixel buffer, rows `row_pitch` bytes apart.
struct texture_readback_copy {
  uint32_t texture_name = 0;
  texture_desc desc;  // of the texture: type, pixel format
  uint32_t mip_level = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint64_t row_pitch = 0;
  uint32_t buffer = 0;
  uint64_t buffer_bytes = 0;
};

struct transfer_backend {
  // Main thread (contexts are made there): a lane named `name`; null with a logged error.
  std::function<transfer_lane*(const char* name)> create_lane;
  // On the lane's thread, before and after its work. `leave_lane` waits for the lane's committed
  // command buffers, so no completed handler of the lane runs after it.
  std::function<bool(transfer_lane*)> enter_lane;
  std::function<void(transfer_lane*)> leave_lane;
  // Main thread, after the lane's thread ended.
  std::function<void(transfer_lane*)> destroy_lane;

  // Lane's thread: a command buffer of the lane's queue; null with a logged error.
  std::function<gl_command_buffer*(transfer_lane*, const char* label)> begin_batch;
  // Owning thread: ends the work and hands the buffer to completion. When the buffer cannot complete,
  // its handlers run at once with the error status and the result is false.
  std::function<bool(gl_command_buffer*)> commit_batch;

  // A thread with a context: keeps the buffer when it holds `bytes`, else replaces it by a larger one.
  std::function<bool(pixel_buffer&, uint64_t bytes)> reserve_pixel_buffer;
  // Any thread (a thread without a context hands the deletion to the main thread).
  std::function<void(pixel_buffer&)> release_pixel_buffer;

  // A thread with a context, each encoded into that thread's current work:
  // level 0 of the texture, whole, from rows packed without padding at offset 0 of `buffer`.
  std::function<bool(uint32_t buffer, uint32_t texture_name, const texture_desc& desc)> write_texture;
  std::function<bool(const texture_readback_copy&)> read_texture;
  // Level 0, slice 0 of `source` into `destination`, `width` x `height` texels.
  std::function<bool(uint32_t source, uint32_t destination, int32_t width, int32_t height, uint32_t type)>
      copy_texture;
  // Writer side of the visibility rule between contexts: fence, flush, and wait until the GPU has done
  // the thread's work so far; false when the wait failed.
  std::function<bool()> finish_writes;
};

transfer_backend gl_transfer_backend();

}  // namespace kavo::system
