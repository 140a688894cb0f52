#include "platform/ndi/runtime_calls.h"

#include <dlfcn.h>

namespace kavo::platform::ndi {

namespace {

// Takes one call by name; a call missing is added to `missing`.
template <class Function>
void take_call(void* library, const char* name, Function*& slot, fbstring& missing) {
  void* address = dlsym(library, name);
  if (address == nullptr) {
    missing += missing.empty() ? "" : ", ";
    missing += name;
    return;
  }
  slot = reinterpret_cast<Function*>(address);
}

fbstring runtime_path(const char* runtime_dir) {
  if (runtime_dir == nullptr || runtime_dir[0] == '\0') return runtime_library_name;
  fbstring dir = runtime_dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir != "/") dir += '/';
  return dir + runtime_library_name;
}

}  // namespace

runtime_load load_runtime(const char* runtime_dir) {
  runtime_load result;
  result.library_path = runtime_path(runtime_dir);
  // Once opened the library stays loaded, even when it lacks a call: its initializers have run and may
  // have started threads, which unloading would pull the code from under.
  void* library = dlopen(result.library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* message = dlerror();
    result.failure = message != nullptr ? message : "dlopen failed";
    return result;
  }
  result.library_opened = true;
  fbstring missing;
  runtime_calls& calls = result.calls;
  take_call(library, "NDIlib_initialize", calls.initialize, missing);
  take_call(library, "NDIlib_destroy", calls.destroy, missing);
  take_call(library, "NDIlib_send_create", calls.send_create, missing);
  take_call(library, "NDIlib_send_destroy", calls.send_destroy, missing);
  take_call(library, "NDIlib_send_send_video_v2", calls.send_video_v2, missing);
  take_call(library, "NDIlib_util_send_send_audio_interleaved_16s", calls.send_audio_16s, missing);
  take_call(library, "NDIlib_util_send_send_audio_interleaved_32f", calls.send_audio_32f, missing);
  if (!missing.empty()) {
    result.failure = result.library_path + " lacks " + missing;
    result.calls = {};
    return result;
  }
  result.loaded = true;
  return result;
}

}  // namespace kavo::platform::ndi
