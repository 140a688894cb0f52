#pragma once
// Where the application finds the bundle it carries and the install helper, from the folder of its own
// executable: installed, <prefix>/bin beside <prefix>/share/kavodisplay and <prefix>/libexec/kavodisplay;
// in a build tree, <build>/KavoDisplay beside <build>/OFX/bundle and <build>/tools.
#include "core/fbstring.h"

namespace kd {

// The folder that holds KavoDisplayConnect.ofx.bundle: share/kavodisplay when it holds one, else the
// build tree's bundle folder when that does, else share/kavodisplay all the same (so the installer names
// where the bundle was looked for). Absolute, never empty: an unreadable executable path gives the install
// prefix's share/kavodisplay.
kavo::fbstring bundled_plugin_source_for(const kavo::fbstring& executable_dir);

// The install helper: libexec/kavodisplay/kavo-plugin-install, else the build tree's tools folder's; ""
// when neither is an executable file.
kavo::fbstring plugin_install_helper_for(const kavo::fbstring& executable_dir);

}  // namespace kd
