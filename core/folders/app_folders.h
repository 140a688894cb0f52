#pragma once
// Where application data, the home folder and the executable live. The display application and the
// plug-in both build their settings and log paths as combine(get_app_data_dir(false), "KavoDisplay", ...).
#include "core/fbstring.h"

namespace kavo::core::utils {

// false: $XDG_DATA_HOME when it is an absolute path, else <home>/.local/share, where <home> is $HOME or,
// when that is unset or empty, the home folder of the password database. true: the first absolute entry
// of $XDG_DATA_DIRS, else /usr/local/share.
fbstring get_app_data_dir(bool system);

// The video host's sandboxed editions have no containers on Linux: both give "" and callers skip an
// empty path. (The data folder holds no "Application Support" part to rewrite into a container path,
// so a rewrite would give the data folder itself and the settings file would be written twice.)
fbstring get_app_data_sandbox_full(const fbstring& name);
fbstring get_app_data_sandbox_free(const fbstring& name);

// True inside a Flatpak sandbox, the one application sandbox with a documented marker (/.flatpak-info).
bool are_we_sandboxed();

fbstring get_home_dir();     // $HOME, "" when unset
fbstring get_desktop_dir();  // $HOME + "/Desktop"
// The folder of the running executable as /proc/self/exe names it; "" when it cannot be read or is
// longer than 1023 bytes.
fbstring get_executable_dir();

// The host name, at most 255 bytes; "" on failure.
fbstring get_machine_name();

}  // namespace kavo::core::utils
