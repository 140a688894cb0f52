// The NDI calls: each goes to the backend chosen at the first of them (backend_choice.h).
#include "platform/ndi/ndi_lib.h"

#include <mutex>

#include "core/log/logger.h"
#include "platform/ndi/backend_choice.h"
#include "platform/ndi/ndi_status.h"
#include "platform/ndi/recorder_calls.h"

namespace kavo::platform::ndi {

namespace {

// Initialize and destroy are counted here, whatever the backend, so that a destroy with nothing
// outstanding never reaches the runtime (which would tear down a library another caller still uses).
struct initialization_count {
  std::mutex lock;
  int outstanding = 0;
};

// A function-local static is built on first use, so the count is ready however early in the
// process a call comes.
initialization_count& the_initialization_count() {
  static initialization_count count;
  return count;
}

}  // namespace

// The value is a snapshot: another thread may change the count as soon as the lock is released.
int outstanding_initializations() {
  initialization_count& count = the_initialization_count();
  std::lock_guard guard(count.lock);
  return count.outstanding;
}

}  // namespace kavo::platform::ndi

using kavo::platform::ndi::backend;

// The backend is chosen before the lock is taken, so loading the library on a first call does not
// hold up readers of the count. The lock then stays held across the runtime's own initialize, so
// that call and the increment are one step to a concurrent destroy.
extern "C" bool NDIlib_initialize(void) {
  const auto& chosen = kavo::platform::ndi::the_chosen_backend();
  auto& count = kavo::platform::ndi::the_initialization_count();
  std::lock_guard guard(count.lock);
  switch (chosen.status.backend) {
    case backend::recorder:
      break;
    case backend::runtime:
      // A failed initialize leaves the count as it was, so the caller owes no destroy for it.
      if (!chosen.calls.initialize()) return false;
      break;
    case backend::unavailable:
      return false;
  }
  ++count.outstanding;
  return true;
}

extern "C" void NDIlib_destroy(void) {
  const auto& chosen = kavo::platform::ndi::the_chosen_backend();
  auto& count = kavo::platform::ndi::the_initialization_count();
  std::lock_guard guard(count.lock);
  // Two initializes and three destroys take the count 1, 2, 1, 0 and the third destroy stops here.
  // With no backend available the count never leaves 0, so every destroy stops here.
  if (count.outstanding == 0) return;
  --count.outstanding;
  // The runtime gets one destroy for each initialize that succeeded; for the recorder the count is
  // all there is to undo.
  if (chosen.status.backend == backend::runtime) chosen.calls.destroy();
}

extern "C" NDIlib_send_instance_t NDIlib_send_create(const NDIlib_send_create_t* p_create_settings) {
  const auto& chosen = kavo::platform::ndi::the_chosen_backend();
  switch (chosen.status.backend) {
    case backend::recorder:
      // Null settings are passed on, because the recorder counts them as a refused call and keeps
      // the reason.
      return kavo::platform::ndi::recorder_send_create(p_create_settings);
    case backend::runtime:
      if (p_create_settings == nullptr) {
        // The runtime would pick a name of its own; the display always names its source.
        kavo::core::log()->debug("NDIlib_send_create: no settings given, no sender made");
        return nullptr;
      }
      return chosen.calls.send_create(p_create_settings);
    case backend::unavailable:
      return nullptr;
  }
  return nullptr;
}

// A null handle reaches the recorder, which records the refusal, but is dropped here before the
// runtime. With no backend neither branch is taken. The sends below follow the same pattern.
extern "C" void NDIlib_send_destroy(NDIlib_send_instance_t p_instance) {
  const auto& chosen = kavo::platform::ndi::the_chosen_backend();
  if (chosen.status.backend == backend::recorder) {
    kavo::platform::ndi::recorder_send_destroy(p_instance);
  } else if (chosen.status.backend == backend::runtime && p_instance != nullptr) {
    chosen.calls.send_destroy(p_instance);
  }
}

// The initialization lock is not taken here, so a send that waits for its clock does not block
// initialize or destroy on other threads.
extern "C" void NDIlib_send_send_video_v2(NDIlib_send_instance_t p_instance,
                                          const NDIlib_video_frame_v2_t* p_video_data) {
  const auto& chosen = kavo::platform::ndi::the_chosen_backend();
  if (chosen.status.backend == backend::recorder) {
    kavo::platform::ndi::recorder_send_video(p_instance, p_video_data);
  } else if (chosen.status.backend == backend::runtime && p_instance != nullptr && p_video_data != nullptr) {
    chosen.calls.send_video_v2(p_instance, p_video_data);
  }
}

extern "C" void NDIlib_util_send_send_audio_interleaved_16s(NDIlib_send_instance_t p_instance,
                                                            const NDIlib_audio_frame_interleaved_16s_t* p_audio_data) {
  // The first call of any kind makes the choice, even a send; later calls get a reference to the
  // same object, which lives until the process ends.
  const auto& chosen = kavo::platform::ndi::the_chosen_backend();
  if (chosen.status.backend == backend::recorder) {
    kavo::platform::ndi::recorder_send_audio_16s(p_instance, p_audio_data);
  } else if (chosen.status.backend == backend::runtime && p_instance != nullptr && p_audio_data != nullptr) {
    chosen.calls.send_audio_16s(p_instance, p_audio_data);
  }
}

extern "C" void NDIlib_util_send_send_audio_interleaved_32f(NDIlib_send_instance_t p_instance,
                                                            const NDIlib_audio_frame_interleaved_32f_t* p_audio_data) {
  const auto& chosen = kavo::platform::ndi::the_chosen_backend();
  if (chosen.status.backend == backend::recorder) {
    // Both audio formats end in the same recorder path and share one sequence and one window of
    // kept sends.
    kavo::platform::ndi::recorder_send_audio_32f(p_instance, p_audio_data);
  } else if (chosen.status.backend == backend::runtime && p_instance != nullptr && p_audio_data != nullptr) {
    chosen.calls.send_audio_32f(p_instance, p_audio_data);
  }
}
