#pragma once
// The display application's start: the settings file, the start-up record, the shell's run.
#include <functional>

#include "KavoDisplay/app.h"
#include "KavoDisplayCommon/config/ofx_config.h"

namespace kd {

using run_function = std::function<void(kavo::app&, const kavo::app_settings&)>;

// The start-up record for these settings, before the platform's changes.
kavo::app_settings startup_settings(const OfxConfig& config);

// Reads the settings, builds the record, lets the application object add its platform's changes and
// runs it; 0 once the run has come back. `run` is kavo::app::run unless a test gives its own.
int main_entry(a& app);
int main_entry(a& app, const run_function& run);

}  // namespace kd
