#pragma once
// A private PulseAudio server for the audio tests, never the user's own: its own socket, HOME and
// XDG_RUNTIME_DIR in a temporary folder, one null sink "kavo_test" as the default sink, and no module of
// the usual start-up script. The code under test finds it through PULSE_SERVER.
//
//   kavo::test::pulse_server& server = kavo::test::shared_pulse_server();
//   KAVO_REQUIRE_PREREQUISITE(server.running(), server.failure(), kavo::test::pulse_server::how_to_get);
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace kavo::test {

class pulse_server {
 public:
  static constexpr const char* how_to_get = "scripts/setup.sh installs pulseaudio and pulseaudio-utils";

  pulse_server() = default;
  ~pulse_server() { stop(); }
  pulse_server(const pulse_server&) = delete;
  pulse_server& operator=(const pulse_server&) = delete;

  // Starts the server with a null sink of `sink_rate` Hz, 2 channels; true once `pactl info` answers,
  // otherwise failure() says why. PULSE_SERVER of this process then names it.
  bool start(int sink_rate = 48000);
  // Ends the server at once (SIGKILL): a server that goes away as a crashed one does.
  void kill();
  void stop();
  bool running();

  // "unix:<folder>/native"
  const std::string& address() const { return address_; }
  const std::string& failure() const { return failure_; }
  // The environment a client of this server needs (PULSE_SERVER, HOME, XDG_RUNTIME_DIR).
  std::vector<std::pair<std::string, std::string>> client_environment() const;
  // The folder that stands for XDG_RUNTIME_DIR: an autospawned daemon would leave pulse/ in it.
  std::string runtime_dir() const { return files_.file("runtime"); }
  // The server's own process id; -1 when it does not run.
  int pid() const { return daemon_.pid(); }
  // Runs pactl against this server; true when it succeeded. `output` receives what it wrote.
  bool pactl(const std::vector<std::string>& arguments, std::string* output = nullptr) const;

 private:
  std::string server_log() const;

  temp_dir files_;
  background_child daemon_;
  std::string address_;
  std::string failure_;
};

// The program's server, started on first use (48000 Hz) and ended when the program ends.
pulse_server& shared_pulse_server();

}  // namespace kavo::test
