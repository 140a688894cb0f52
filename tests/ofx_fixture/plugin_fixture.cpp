/*
 * Redirects XDG_DATA_HOME to a temporary folder, then takes a bundle through open, load, describe
 * and describe in contexts, in that order. The first step that fails ends the sequence and comes
 * back as text. A loaded_plugin adds a filter instance and undoes it all in reverse. The variable
 * belongs to the whole process, so homes that overlap must end in reverse order of their creation.
 */
#include "tests/ofx_fixture/plugin_fixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "OFX/api/ofx_image_effect.h"

namespace kavo::test {

std::string bundle_path() { return KAVO_OFX_BUNDLE_DIR; }

plugin_home::plugin_home() {
  // Copied before setenv, which may invalidate the pointer from getenv.
  if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
  setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
}

plugin_home::~plugin_home() {
  if (saved_)
    setenv("XDG_DATA_HOME", saved_->c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

std::string plugin_home::read_log() const {
  std::ifstream in(log_path());
  std::stringstream all;
  // A log that cannot be opened reads as an empty string.
  all << in.rdbuf();
  return all.str();
}

void plugin_home::write_config(const std::string& text) const {
  std::filesystem::create_directories(folder());
  // The temporary stream closes at the end of the statement, so the text is written out before the
  // caller goes on to load a bundle.
  std::ofstream(config_path(), std::ios::binary) << text;
}

std::string open_and_describe(ofx_host::host& host) { return open_and_describe(host, bundle_path()); }

std::string open_and_describe(ofx_host::host& host, const std::string& bundle) {
  std::string error;
  if (!host.open(bundle, error)) return "open: " + error;
  if (const OfxStatus s = host.load(); s != kOfxStatOK) return "load: status " + std::to_string(s);
  if (const OfxStatus s = host.describe(); s != kOfxStatOK) return "describe: status " + std::to_string(s);
  if (const OfxStatus s = host.describe_in_contexts(); s != kOfxStatOK)
    return "describe in contexts: status " + std::to_string(s);
  return {};
}

ofx_host::host_settings settings_for(const std::string& host_name) {
  ofx_host::host_settings settings;
  settings.name = host_name;
  return settings;
}

loaded_plugin::loaded_plugin(ofx_host::host_settings settings) : host(std::move(settings)) {
  // Member order matters: home is declared before host, so the variable is already redirected when
  // the bundle loads.
  failure = open_and_describe(host);
  if (failure.empty()) {
    effect = host.create_instance(kOfxImageEffectContextFilter);
    if (!effect) failure = "the filter instance was refused";
  }
}

loaded_plugin::loaded_plugin(const std::string& host_name) : loaded_plugin(settings_for(host_name)) {}

loaded_plugin::~loaded_plugin() { finish(); }

void loaded_plugin::finish() {
  if (finished_) return;
  finished_ = true;
  // The instance goes while the binary behind it is still loaded.
  effect.reset();
  host.unload();
  host.close();
}

int thread_count() {
  int count = 0;
  std::error_code ec;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) ++count;
  return count;
}

int settled_thread_count() {
  std::thread([] {}).join();
  // A joined thread's entry can linger in /proc/self/task for a moment on a busy machine: the count is
  // read once it holds still.
  int count = thread_count();
  // Gives up after 200 waits of 5 ms, about a second, and returns the latest count.
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int again = thread_count();
    if (again == count) return count;
    count = again;
  }
  return count;
}

size_t count_lines(const std::string& text, const std::string& part) {
  std::istringstream lines(text);
  size_t count = 0;
  for (std::string line; std::getline(lines, line);) count += line.find(part) != std::string::npos ? 1 : 0;
  return count;
}

}  // namespace kavo::test
