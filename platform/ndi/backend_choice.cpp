#include "platform/ndi/backend_choice.h"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>

namespace kavo::platform::ndi {

namespace {

constexpr const char* backend_variable = "KAVO_NDI_BACKEND";
constexpr const char* runtime_dir_variable = "NDI_RUNTIME_DIR_V6";

bool is_unset(const char* value) { return value == nullptr || value[0] == '\0'; }

chosen_backend runtime_backend(const char* runtime_dir) {
  const runtime_load load = load_runtime(runtime_dir);
  chosen_backend choice;
  choice.status.library_path = load.library_path;
  if (load.loaded) {
    choice.status.backend = backend::runtime;
    choice.calls = load.calls;
    return choice;
  }
  choice.status.backend = backend::unavailable;
  if (load.library_opened) {
    choice.status.cause = unavailable_cause::runtime_incomplete;
    choice.status.reason = load.failure;
    return choice;
  }
  choice.status.cause = unavailable_cause::runtime_not_found;
  // Without the variable the library was looked for on the loader's path; the usual failure (none
  // there) is said in the words the user can act on. Any other failure keeps the loader's message.
  const bool plainly_absent = load.failure.find("cannot open shared object file") != fbstring::npos;
  choice.status.reason = is_unset(runtime_dir) && plainly_absent
                             ? fmt::format("{}, {} not set", runtime_library_name, runtime_dir_variable)
                             : load.failure;
  return choice;
}

}  // namespace

chosen_backend choose_backend(const char* backend_setting, const char* runtime_dir) {
  if (!is_unset(backend_setting) && std::strcmp(backend_setting, "recorder") == 0) {
    chosen_backend choice;
    choice.status.backend = backend::recorder;
    choice.status.reason = fmt::format("{}=recorder", backend_variable);
    return choice;
  }
  if (is_unset(backend_setting) || std::strcmp(backend_setting, "runtime") == 0) return runtime_backend(runtime_dir);
  chosen_backend choice;
  choice.status.backend = backend::unavailable;
  choice.status.cause = unavailable_cause::unknown_backend_setting;
  choice.status.reason = fmt::format("{} is \"{}\"; it takes recorder or runtime", backend_variable, backend_setting);
  return choice;
}

const chosen_backend& the_chosen_backend() {
  // Made on first use by whichever thread calls first; the environment is read only here.
  static const chosen_backend choice = choose_backend(std::getenv(backend_variable), std::getenv(runtime_dir_variable));
  return choice;
}

}  // namespace kavo::platform::ndi
