#pragma once
// Routes Little CMS's error reports into the process log. Without it the library stays silent about
// why a profile or transform was refused.
namespace kavo::color {

// Installs the handler once per process; cheap to call before every Little CMS use.
void install_lcms_error_log();

}  // namespace kavo::color
