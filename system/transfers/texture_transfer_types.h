#pragma once
// The requests and results of the texture uploader and downloader.
#include <cstdint>
#include <functional>

#include "system/gpu/resource_id.h"
#include "system/gpu/texture_desc.h"
#include "system/transfers/upload_conversion.h"

namespace kavo::system::texture_transfers {

struct texture_upload_result {
  // Pooled; the receiver owns it from now on and releases it through the resource system.
  ::kavo::system::texture texture;
  void* user_data = nullptr;
};

struct texture_upload_desc {
  // `data` holds the pixels: rows of width x bytes per pixel without padding, slices after each other.
  // With a conversion, the bytes per pixel are the conversion's source texel size.
  texture_desc desc;
  upload_conversion conversion = upload_conversion::none;
  std::function<void(texture_upload_result)> callback;  // on the upload thread; may be empty
  void* user_data = nullptr;
};

struct texture_download_result {
  ::kavo::system::texture texture;  // the request's; the downloader neither takes nor gives up ownership
  // A memory-pool range (its header in front) of rows packed without padding; the receiver gives it
  // back to the memory pool. Null, with size 0, when the readback failed or was cancelled.
  void* data = nullptr;
  uint64_t size = 0;
  void* user_data = nullptr;
};

struct texture_download_desc {
  ::kavo::system::texture texture;
  uint32_t mip_level = 0;  // the frame-readback mode reads level 0 only
  int32_t x = 0;
  int32_t y = 0;
  // When either is 0 the whole mip level is read (origin as given).
  int32_t width = 0;
  int32_t height = 0;
  bool main_thread = false;     // deliver through the main-thread queue
  bool frame_readback = false;  // encode now, on the frame's thread, into the current frame
  std::function<void(const texture_download_result&)> callback;  // may be empty
  void* user_data = nullptr;
};

}  // namespace kavo::system::texture_transfers
