#pragma once
// Which backend answers the NDI calls (ndi_lib.h), and why: what the main view logs once at start.
#include <spdlog/common.h>

#include "core/fbstring.h"

namespace kavo::platform::ndi {

enum class backend { recorder, runtime, unavailable };

enum class unavailable_cause {
  none,                     // a backend is in use
  runtime_not_found,        // the runtime library could not be loaded
  runtime_incomplete,       // it loaded but lacks one of the calls used
  unknown_backend_setting,  // KAVO_NDI_BACKEND names no backend
};

struct status {
  ndi::backend backend = backend::unavailable;
  unavailable_cause cause = unavailable_cause::none;
  // The runtime library loaded or tried: "$NDI_RUNTIME_DIR_V6/libndi.so.6", or "libndi.so.6" when it is
  // looked up on the loader's path; "" for the recorder and for a refused setting.
  fbstring library_path;
  // One phrase: the loader's message, the calls the library lacks, the setting refused.
  fbstring reason;
};

// Makes the choice on the first call (as any NDI call does) and gives it ever after.
ndi::status current_status();

const char* backend_name(ndi::backend value);  // "recorder", "runtime", "unavailable"

struct status_line {
  spdlog::level::level_enum level = spdlog::level::info;
  fbstring text;
};
// The start-up log line: information when a backend is in use, a warning when NDI output is off, e.g.
// "NDI runtime not found (libndi.so.6, NDI_RUNTIME_DIR_V6 not set): NDI output is off".
status_line status_log_line(const ndi::status& value);

// Successful NDIlib_initialize calls not yet matched by NDIlib_destroy.
int outstanding_initializations();

}  // namespace kavo::platform::ndi
