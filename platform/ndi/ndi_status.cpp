/*
 * Puts the process's backend choice into forms for reporting: a status copy, a short name and a
 * log line. Only current_status touches the shared choice, and may load the runtime in doing so;
 * the other two work from their argument alone.
 */
#include "platform/ndi/ndi_status.h"

#include <fmt/format.h>

#include "platform/ndi/backend_choice.h"

namespace kavo::platform::ndi {

ndi::status current_status() { return the_chosen_backend().status; }

const char* backend_name(ndi::backend value) {
  switch (value) {
    case backend::recorder:
      return "recorder";
    case backend::runtime:
      return "runtime";
    case backend::unavailable:
      return "unavailable";
  }
  return "unavailable";
}

status_line status_log_line(const ndi::status& value) {
  switch (value.backend) {
    case backend::recorder:
      return {spdlog::level::info, fmt::format("NDI output goes to the built-in recorder ({})", value.reason)};
    case backend::runtime:
      return {spdlog::level::info, fmt::format("NDI runtime loaded ({})", value.library_path)};
    case backend::unavailable:
      break;
  }
  // This headline stays for any cause not matched below. A setting of "foo" logs: NDI backend not
  // known (KAVO_NDI_BACKEND is "foo"; it takes recorder or runtime): NDI output is off.
  const char* headline = "NDI runtime not found";
  if (value.cause == unavailable_cause::runtime_incomplete) headline = "NDI runtime not usable";
  if (value.cause == unavailable_cause::unknown_backend_setting) headline = "NDI backend not known";
  return {spdlog::level::warn, fmt::format("{} ({}): NDI output is off", headline, value.reason)};
}

}  // namespace kavo::platform::ndi
