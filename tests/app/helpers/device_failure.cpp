// Runs the shell where it can get no GL device (the test starts it without a display): argv[1] is the
// log file. The shell is expected to end the process by abort.
#include "system/app/app.h"

namespace {

class idle_app final : public kavo::app {
 public:
  bool on_entry() override { return true; }
  void on_exit() override {}
  bool init() override { return true; }
  void draw() override { quit(); }
  void shutdown() override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  idle_app app;
  kavo::app_settings settings;
  settings.title = "device failure";
  settings.log_path = argv[1];
  kavo::app::run(app, settings);
  return 0;
}
