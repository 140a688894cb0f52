#pragma once
// The display application's view and controller, driven by the application object: init once the
// main window exists, render_ui and render every frame, shutdown when the main window closes. Until the
// frame road lands it draws nothing, and the window stays black.
#include <functional>

namespace kavo {
class app;
}

namespace kd {

class MainView {
 public:
  bool init(kavo::app& app);
  void render_ui(kavo::app& app);
  void render(kavo::app& app);
  void shutdown();

  // Ends the application (the application object's quit), for the view's own controls.
  std::function<void()> quit_callback;
};

}  // namespace kd
