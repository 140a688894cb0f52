#pragma once
// What the OpenCL path keeps per host command queue: the queue itself, retained for as long as the
// context lives (a queue released by the host and made again at the same address must not find the old
// context, which belongs to another cl_context), its device and cl_context, the program with its two
// kernels, and the compaction's device buffer d_frame.
#include <cstddef>
#include <mutex>

#include "OFX/src/cl/cl_api.h"

struct OCLContext {
  OCLContext() = default;
  OCLContext(const OCLContext&) = delete;
  OCLContext& operator=(const OCLContext&) = delete;
  ~OCLContext();  // releases everything below that is set

  cl_command_queue queue = nullptr;  // retained
  cl_device_id device = nullptr;
  cl_context context = nullptr;
  // An out-of-order queue runs commands in any order: a compaction must wait for the pass-through copy
  // it reads and for the previous read of d_frame.
  bool out_of_order = false;

  cl_program program = nullptr;
  cl_kernel compact_kernel = nullptr;  // null when the program did not build
  cl_kernel display_kernel = nullptr;
  size_t compact_group_size = 0;
  size_t display_group_size = 0;

  // Over d_frame and the kernels' arguments: renders on one queue may run at once, and setting the
  // arguments and enqueueing must not interleave.
  std::mutex lock;
  cl_mem d_frame = nullptr;
  int frame_width = 0;
  int frame_height = 0;
  int frame_bpp = 0;
};
