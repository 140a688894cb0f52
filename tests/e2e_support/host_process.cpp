// kavo-ofx-host with the built bundle, as a video host renders through the plug-in.
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "tests/e2e_support/e2e_session.h"
#include "tests/e2e_support/program_run.h"
#include "tests/support/file_contents.h"
#include "tests/support/frame_socket.h"

namespace kavo::e2e {

host_process::~host_process() { child_.stop(); }

bool host_process::start(const host_options& options) {
  failure_.clear();
  output_.clear();
  if (access(host_program().c_str(), X_OK) != 0 || !std::filesystem::is_directory(plugin_bundle())) {
    failure_ = "kavo-ofx-host cannot start: missing " + host_program() + " or " + plugin_bundle();
    return false;
  }
  // The plug-in binds the fixed stream, and a KavoDisplay of the test would take another publisher's
  // frames for the plug-in's. The test programs have a /tmp of their own where the machine allows it.
  if (const std::string in_the_way = kavo::test::frame_socket_busy(); !in_the_way.empty()) {
    failure_ = "kavo-ofx-host cannot have " + in_the_way;
    return false;
  }
  kavo::test::child_options launch;
  // The plug-in publishes its frames only in the host it is made for.
  launch.argv = {host_program(),
                 "--bundle", plugin_bundle(),
                 "--host-name", "DaVinciResolve",
                 "--pattern", options.pattern,
                 "--size", std::to_string(options.width) + "x" + std::to_string(options.height),
                 "--fps", std::to_string(options.fps),
                 "--depth", std::to_string(options.depth)};
  if (options.frames >= 0) launch.argv.insert(launch.argv.end(), {"--frames", std::to_string(options.frames)});
  if (options.check_output) launch.argv.push_back("--check-output");
  launch.argv.insert(launch.argv.end(), options.extra_args.begin(), options.extra_args.end());
  // The plug-in's ofx.log and config.ini are the run's own, never the user's.
  std::filesystem::create_directories(files_.file("data"));
  launch.set_env = {{"XDG_DATA_HOME", files_.file("data")}, {"HOME", files_.path()}};
  launch.output_path = files_.file(detail::next_output_name("kavo-ofx-host"));
  if (!child_.start(launch)) {
    failure_ = "cannot start " + host_program();
    return false;
  }
  output_path_ = launch.output_path;
  return true;
}

bool host_process::running() { return child_.running(); }

pid_t host_process::pid() const { return child_.pid(); }

const std::string& host_process::output() {
  if (!output_path_.empty()) output_ = kavo::test::file_contents(output_path_);
  return output_;
}

bool host_process::wait_for_output(const std::string& text, std::chrono::milliseconds limit) {
  return detail::wait_for_text([this]() -> const std::string& { return output(); }, [this] { return running(); },
                               text, limit);
}

void host_process::pause() {
  if (child_.pid() > 0) kill(child_.pid(), SIGUSR1);
}

void host_process::resume() {
  if (child_.pid() > 0) kill(child_.pid(), SIGUSR2);
}

int host_process::stop(std::chrono::milliseconds limit) {
  if (child_.pid() > 0) kill(child_.pid(), SIGTERM);
  return detail::exit_code_after(child_, limit);
}

std::string host_process::plugin_log() const {
  return kavo::test::file_contents(files_.file("data/KavoDisplay/ofx.log"));
}

}  // namespace kavo::e2e
