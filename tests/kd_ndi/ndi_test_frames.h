#pragma once
// Video frames for the NDI output's tests: a small BGRA picture in a memory-pool range. The test keeps
// a reference of its own, so it can see whether the output still holds the frame's buffer (two
// references) or has given it back (one).
#include <cstdint>
#include <cstring>

#include "KavoDisplayCommon/ndi/ndi_frames.h"
#include "system/memory/memory_pool.h"
#include "system/memory/range_header.h"

namespace kavo::test {

class ndi_probe_frame {
 public:
  static constexpr int width = 4;
  static constexpr int height = 2;
  static constexpr int stride = width * 4;

  explicit ndi_probe_frame(int rate_N = 30000, int rate_D = 1001) : rate_N_(rate_N), rate_D_(rate_D) {
    range_ = kavo::system::memory_pool::ptr->alloc(stride * height, "ndi test frame");
    std::memset(range_.data, 0x40, range_.size);
  }
  ~ndi_probe_frame() { kavo::system::memory_pool::ptr->give_back(range_); }
  ndi_probe_frame(const ndi_probe_frame&) = delete;
  ndi_probe_frame& operator=(const ndi_probe_frame&) = delete;

  // The frame as the NDI feed pushes it, holding one more reference on the buffer.
  kd::ndi_out_data data() const {
    kavo::system::memory_pool::add_ref(range_);
    kd::ndi_out_data out;
    out.frame.xres = width;
    out.frame.yres = height;
    out.frame.FourCC = NDIlib_FourCC_video_type_BGRA;
    out.frame.frame_rate_N = rate_N_;
    out.frame.frame_rate_D = rate_D_;
    out.frame.frame_format_type = NDIlib_frame_format_type_progressive;
    out.frame.timecode = NDIlib_send_timecode_synthesize;
    out.frame.p_data = static_cast<uint8_t*>(range_.data);
    out.frame.line_stride_in_bytes = stride;
    out.buffer = kd::pooled_range(range_);
    return out;
  }

  int32_t references() const {
    return kavo::system::range_header::count(kavo::system::range_header::of(range_)).load();
  }
  bool held_by_output() const { return references() > 1; }
  uintptr_t address() const { return reinterpret_cast<uintptr_t>(range_.data); }

 private:
  kavo::system::range range_;
  int rate_N_;
  int rate_D_;
};

}  // namespace kavo::test
