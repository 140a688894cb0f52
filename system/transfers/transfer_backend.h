#pragma once
// The GPU operations on which the transfer threads rest: a context and command queue per thread (a
// "lane"), command buffers, CPU-visible pixel buffers, and the copies between pixel buffers and
// textures. The GL backend supplies them (gl_transfer_backend(), system/backends/gl_transfer_backend.h);
// a test hands the transfer services others, so that their queueing, bounds and callbacks run without
// a GPU. Command buffers are gl_command_buffer records in both cases: the services add completed
// handlers and read the status, the backend makes and commits them.
#include <cstdint>
#include <functional>

#include "system/gpu/resource_id.h"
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
  texture source;  // the handle, for the wait on its writer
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
  // Owning thread, once the batch is done: its GPU start and end in seconds of the process clock; false
  // when there are none (the batch failed). Empty: the services report no GPU times.
  std::function<bool(gl_command_buffer*, double& start, double& end)> read_gpu_times;
  // Lane's thread: the lane's finished command buffers go back for reuse, each with one entry in the
  // GPU task log. Empty: nothing to retire.
  std::function<void(transfer_lane*)> retire_batches;

  // A thread with a context: keeps the buffer when it holds `bytes`, else replaces it by a larger one.
  std::function<bool(pixel_buffer&, uint64_t bytes)> reserve_pixel_buffer;
  // Any thread (a thread without a context hands the deletion to the main thread).
  std::function<void(pixel_buffer&)> release_pixel_buffer;

  // Reader's thread, before it reads a texture that another context may have written: waits for the
  // texture's last writer; false (logged) when that writer never got its work committed. Empty: no wait.
  std::function<bool(texture)> wait_for_writer;
  // A thread with a context, each encoded into that thread's current work; a write is recorded in the
  // texture for readers on other contexts:
  // level 0 of the texture (`desc` its description), whole, from rows packed without padding at offset
  // 0 of `buffer`.
  std::function<bool(uint32_t buffer, texture t, const texture_desc& desc)> write_texture;
  std::function<bool(const texture_readback_copy&)> read_texture;
  // Level 0, slice 0 of `source` into `destination`, the source's width x height texels.
  std::function<bool(texture source, texture destination)> copy_texture;
  // Writer side of the visibility rule between contexts: fence, flush, and wait until the GPU has done
  // the thread's work so far; false when the wait failed.
  std::function<bool()> finish_writes;
};

transfer_backend gl_transfer_backend();

}  // namespace kavo::system
