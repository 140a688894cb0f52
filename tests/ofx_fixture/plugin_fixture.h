#pragma once
// Loads the bundle of this build in the test host, with a fresh application-data folder
// (XDG_DATA_HOME) so that ofx.log and config.ini are the test's own.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"
#include "tools/ofx_host/ofx_host.h"

namespace kavo::test {

inline constexpr const char* publishing_host = "DaVinciResolve";
inline constexpr const char* other_host = "org.example.host";

std::string bundle_path();

class plugin_home {
 public:
  plugin_home();
  ~plugin_home();
  plugin_home(const plugin_home&) = delete;
  plugin_home& operator=(const plugin_home&) = delete;

  const std::string& path() const { return dir_.path(); }
  std::string folder() const { return dir_.path() + "/KavoDisplay"; }
  std::string log_path() const { return folder() + "/ofx.log"; }
  std::string config_path() const { return folder() + "/config.ini"; }
  std::string read_log() const;
  void write_config(const std::string& text) const;

 private:
  temp_dir dir_;
  std::optional<std::string> saved_;
};

// Opens, loads and describes the bundle in every context; empty on success, else what failed.
std::string open_and_describe(ofx_host::host& host);
// The same for another bundle (the tests' own builds of the plug-in with fault switches).
std::string open_and_describe(ofx_host::host& host, const std::string& bundle);

// A host with the bundle loaded and described, its home, and a filter instance.
struct loaded_plugin {
  explicit loaded_plugin(ofx_host::host_settings settings);
  explicit loaded_plugin(const std::string& host_name);
  ~loaded_plugin();

  plugin_home home;
  ofx_host::host host;
  std::string failure;  // empty when loading and describing worked
  std::unique_ptr<ofx_host::instance> effect;

  // Destroys the instances, unloads and closes the binary (once).
  void finish();

 private:
  bool finished_ = false;
};

ofx_host::host_settings settings_for(const std::string& host_name);

// Threads of this process right now.
int thread_count();
// The same, once a thread has come and gone: runtimes that start a helper thread with the process's
// second thread (the thread sanitizer's) are then counted in a baseline; the gone thread is not.
int settled_thread_count();

// Lines of `text` containing `part`.
size_t count_lines(const std::string& text, const std::string& part);

}  // namespace kavo::test
