/*
 * Runs a private PulseAudio daemon as a child process and talks to it through pactl. start() lays
 * out the folders, launches the daemon and polls until its socket exists and pactl info succeeds;
 * only then does it export PULSE_SERVER to this process. The address is set before the polling,
 * since pactl() builds its environment from it. When start() fails, failure_ holds the reason,
 * worded to complete a "missing prerequisite" message.
 */
#include "tests/support/pulse_server.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace kavo::test {
namespace {

constexpr const char* pulseaudio_program = "/usr/bin/pulseaudio";
constexpr const char* pactl_program = "/usr/bin/pactl";
// The server starts in well under a second; a loaded CI machine may take much longer.
constexpr auto server_start_limit = std::chrono::seconds(30);

}  // namespace

bool pulse_server::start(int sink_rate) {
  stop();
  failure_.clear();
  if (access(pulseaudio_program, X_OK) != 0 || access(pactl_program, X_OK) != 0) {
    failure_ = "a PulseAudio server: pulseaudio or pactl is not installed";
    return false;
  }
  std::error_code ignored;
  std::filesystem::create_directories(files_.file("home"), ignored);
  std::filesystem::create_directories(runtime_dir(), ignored);
  chmod(runtime_dir().c_str(), 0700);
  const std::string socket = files_.file("native");
  address_ = "unix:" + socket;

  // -n skips the usual start-up script, so the server begins with the two modules loaded here, and
  // the idle time of -1 keeps it alive while no client is connected between tests.
  child_options options;
  options.argv = {pulseaudio_program,
                  "-n",
                  "--daemonize=no",
                  "--system=no",
                  "--use-pid-file=no",
                  "--exit-idle-time=-1",
                  // A file, not the pipe: nobody reads the pipe while tests run, and a server whose
                  // log fills it blocks on its next line and stops playing.
                  "--log-target=file:" + files_.file("server.log"),
                  "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
                  "--load=module-null-sink sink_name=kavo_test rate=" + std::to_string(sink_rate) + " channels=2"};
  options.set_env = {{"HOME", files_.file("home")}, {"XDG_RUNTIME_DIR", runtime_dir()}};
  // A restart would otherwise pass on the PULSE_SERVER that an earlier successful start set in
  // this process.
  options.unset_env = {"PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS"};
  if (!daemon_.start(options)) {
    failure_ = "a PulseAudio server: pulseaudio could not be started";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + server_start_limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!daemon_.running()) {
      failure_ = "a PulseAudio server: pulseaudio ended at start: " + daemon_.ended().output + server_log();
      return false;
    }
    // The cheap file check comes first, so no pactl process is spawned before there is a socket to
    // reach.
    if (access(socket.c_str(), F_OK) == 0 && pactl({"info"})) {
      setenv("PULSE_SERVER", address_.c_str(), 1);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  failure_ = "a PulseAudio server: pulseaudio did not answer in time: " + daemon_.output() + server_log();
  stop();
  return false;
}

std::string pulse_server::server_log() const {
  std::ifstream in(files_.file("server.log"));
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void pulse_server::kill() {
  // pid() is -1 with no server, and ::kill(-1, ...) would signal every process this user may
  // signal, so the pid check must stand before it.
  if (daemon_.pid() > 0 && daemon_.running()) ::kill(daemon_.pid(), SIGKILL);
  daemon_.wait_for_exit(std::chrono::seconds(10));
}

void pulse_server::stop() { daemon_.stop(); }

bool pulse_server::running() { return daemon_.pid() > 0 && daemon_.running(); }

std::vector<std::pair<std::string, std::string>> pulse_server::client_environment() const {
  return {{"PULSE_SERVER", address_}, {"HOME", files_.file("home")}, {"XDG_RUNTIME_DIR", runtime_dir()}};
}

bool pulse_server::pactl(const std::vector<std::string>& arguments, std::string* output) const {
  child_options options;
  options.argv = {pactl_program};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.set_env = client_environment();
  const child_result result = run_child(options, std::chrono::seconds(20));
  if (output != nullptr) *output = result.output;
  return result.exit_code == 0;
}

// The static flag makes start() run once, even if it fails; its result is dropped because callers
// can ask running() and failure().
pulse_server& shared_pulse_server() {
  static pulse_server server;
  static const bool started = server.start();
  (void)started;
  return server;
}

}  // namespace kavo::test
