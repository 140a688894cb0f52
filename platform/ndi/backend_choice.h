#pragma once
// The backend the NDI calls go to, chosen once per process from its environment:
//   KAVO_NDI_BACKEND     "recorder": the recorder; unset, "" or "runtime": the runtime; else refused
//   NDI_RUNTIME_DIR_V6   the folder of libndi.so.6; unset or "": the loader's path
#include "platform/ndi/ndi_status.h"
#include "platform/ndi/runtime_calls.h"

namespace kavo::platform::ndi {

struct chosen_backend {
  ndi::status status;
  runtime_calls calls;  // set for the runtime only
};

// The choice for these settings (null = unset); loads the runtime when it comes to that.
chosen_backend choose_backend(const char* backend_setting, const char* runtime_dir);

// The process's choice, made from the environment on the first call.
const chosen_backend& the_chosen_backend();

}  // namespace kavo::platform::ndi
