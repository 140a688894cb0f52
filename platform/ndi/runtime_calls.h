#pragma once
// The runtime library's entry points, taken from it by name. The library is opened with RTLD_LOCAL, so
// its symbols stay its own and ours (hidden) never meet them.
#include "core/fbstring.h"
#include "platform/ndi/ndi_lib.h"

namespace kavo::platform::ndi {

struct runtime_calls {
  bool (*initialize)() = nullptr;
  void (*destroy)() = nullptr;
  NDIlib_send_instance_t (*send_create)(const NDIlib_send_create_t*) = nullptr;
  void (*send_destroy)(NDIlib_send_instance_t) = nullptr;
  void (*send_video_v2)(NDIlib_send_instance_t, const NDIlib_video_frame_v2_t*) = nullptr;
  void (*send_audio_16s)(NDIlib_send_instance_t, const NDIlib_audio_frame_interleaved_16s_t*) = nullptr;
  void (*send_audio_32f)(NDIlib_send_instance_t, const NDIlib_audio_frame_interleaved_32f_t*) = nullptr;
};

inline constexpr const char* runtime_library_name = "libndi.so.6";

struct runtime_load {
  bool loaded = false;  // every call was found
  runtime_calls calls;
  fbstring library_path;
  fbstring failure;  // the loader's message, or "<path> lacks <calls>"
  bool library_opened = false;
};

// Opens `runtime_dir`/libndi.so.6, or libndi.so.6 on the loader's path when runtime_dir is null or
// empty, and takes the seven calls from it.
runtime_load load_runtime(const char* runtime_dir);

}  // namespace kavo::platform::ndi
