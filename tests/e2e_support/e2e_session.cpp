// The session's programs, and what a session needs of the machine.
#include "tests/e2e_support/e2e_session.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/pulse_server.h"

namespace kavo::e2e {
namespace {

// Goes through a shell because `command -v` is a shell builtin; it exits with 0 when xdotool is
// found on the PATH.
bool xdotool_present() {
  kavo::test::child_options probe;
  probe.argv = {"sh", "-c", "command -v xdotool >/dev/null"};
  return kavo::test::run_child(probe).exit_code == 0;
}

}  // namespace

std::string display_program() { return KAVO_E2E_DISPLAY_PROGRAM; }
std::string host_program() { return KAVO_E2E_HOST_PROGRAM; }
std::string plugin_bundle() { return KAVO_E2E_PLUGIN_BUNDLE; }
std::string ndi_stand_in_runtime() { return KAVO_E2E_NDI_RUNTIME; }

// Gathers everything that is missing instead of stopping at the first, for example "an X display,
// xdotool". display_process::start() calls this too, so each start runs the shell probe again.
std::string missing_prerequisites() {
  std::string missing;
  const auto add = [&missing](const std::string& what) { missing += (missing.empty() ? "" : ", ") + what; };
  if (std::getenv("DISPLAY") == nullptr) add("an X display");
  if (!xdotool_present()) add("xdotool");
  for (const std::string& program : {display_program(), host_program()})
    if (access(program.c_str(), X_OK) != 0) add("the built " + program);
  if (!std::filesystem::is_directory(plugin_bundle())) add("the built bundle " + plugin_bundle());
  // The same accessor gives start() the address it passes on as PULSE_SERVER, so this checks the
  // server KavoDisplay will be pointed at.
  kavo::test::pulse_server& sound = kavo::test::shared_pulse_server();
  if (!sound.running()) add("a private PulseAudio server (" + sound.failure() + ")");
  return missing;
}

}  // namespace kavo::e2e
