#pragma once
// The display application's object on Linux: crash reporter around the run, the plug-in refreshed at
// start (plugin_at_start.h), catalogues from the resources folder, SDR-only drawables declared as the
// extended kind the display road expects.
#include "KavoDisplay/app.h"

namespace kd {

// The window settings of the application on Linux, which the display road's benchmark runs with too.
void add_linux_window_settings(kavo::app_settings& settings);

class a_linux final : public a {
 public:
  bool on_entry() override;
  void on_exit() override;
  kavo::fbstring get_lng_path() override;
  void add_platform_settings(kavo::app_settings& settings) override;
};

}  // namespace kd
