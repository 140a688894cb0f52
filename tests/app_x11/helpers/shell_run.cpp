// Runs the shell in a process of its own for the ways a run can end that a test process would not
// survive if the shell got them wrong (a hang, a deadlock). argv[1] is the scenario, argv[2] the log
// file. What the application saw goes to stdout, one line each, ending with "calls: ..." and
// "run returned" or "run threw: <text>".
//   throw-in-draw       draw() throws on its third frame
//   dialog-in-draw      the first draw() opens a modal file dialog on the main thread; the test sends
//                       SIGTERM while it is up
//   dialog-at-shutdown  shutdown() joins a worker that asks for a modal file dialog
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/file_dialogs/file_dialogs.h"
#include "system/app/app.h"

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

class scenario_app final : public kavo::app {
 public:
  explicit scenario_app(std::string scenario) : scenario_(std::move(scenario)) {}
  std::string calls;

  bool on_entry() override {
    note("on_entry");
    return true;
  }
  bool init() override {
    note("init");
    if (scenario_ == "dialog-at-shutdown") quit();
    return true;
  }
  void draw() override {
    ++draws_;
    if (scenario_ == "throw-in-draw" && draws_ == 3) throw std::runtime_error("draw failed on purpose");
    if (scenario_ == "dialog-in-draw" && draws_ == 1) {
      say("dialog opening");
      kavo::fbstring path;
      const bool chosen = kavo::core::file_dialogs::open("", path, "", nullptr);
      say(std::string("dialog returned ") + (chosen ? "a path" : "nothing"));
    }
  }
  void shutdown() override {
    note("shutdown");
    if (scenario_ == "dialog-at-shutdown") {
      bool chosen = true;
      std::thread worker([&chosen] {
        kavo::fbstring path;
        chosen = kavo::core::file_dialogs::open("", path, "", nullptr);
      });
      worker.join();
      say(std::string("worker's dialog returned ") + (chosen ? "a path" : "nothing"));
    }
  }
  void on_exit() override { note("on_exit"); }

 private:
  void note(const char* call) {
    if (!calls.empty()) calls += ' ';
    calls += call;
  }

  std::string scenario_;
  int draws_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  scenario_app app(argv[1]);
  kavo::app_settings settings;
  settings.title = "shell run";
  settings.width = 320;
  settings.height = 180;
  settings.secondary_window = false;
  settings.log_path = argv[2];
  std::string ending = "run returned";
  try {
    kavo::app::run(app, settings);
  } catch (const std::exception& e) {
    ending = std::string("run threw: ") + e.what();
  }
  say("calls: " + app.calls);
  say(ending);
  return 0;
}
