#pragma once
// config.ini as the tests find it on disk, read and parsed by the application's own reader and parser:
// what the next start of KavoDisplay would load.
#include <string>
#include <vector>

#include "KavoDisplayCommon/config/ofx_config.h"

namespace kavo::e2e {

struct settings_on_disk {
  bool whole = false;  // there, read and parsed without an error
  kd::OfxConfig record;
  std::string text;    // the bytes read
  std::string error;   // why not whole
};

settings_on_disk read_settings_on_disk(const std::string& path);

// The names of the temporaries of saves of config.ini (config.ini.*.tmp) in `folder`.
std::vector<std::string> save_temporaries_in(const std::string& folder);

}  // namespace kavo::e2e
