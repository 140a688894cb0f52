/*
 * Loads a settings file in two stages, bytes and then parse, and folds the outcome of both into
 * one value, so a caller tests `whole` and prints `error`. A separate listing finds the
 * temporaries of saves by name alone.
 */
#include "tests/e2e_settings/settings_on_disk.h"

#include <filesystem>

#include "KavoDisplayCommon/config/settings_file_io.h"
#include "KavoDisplayCommon/config/settings_text.h"

namespace kavo::e2e {

settings_on_disk read_settings_on_disk(const std::string& path) {
  settings_on_disk found;
  const kd::config::settings_bytes bytes = kd::config::read_settings_bytes(path);
  if (bytes.status != kd::config::settings_read_status::read) {
    found.error = bytes.status == kd::config::settings_read_status::missing ? path + " is missing" : bytes.error;
    return found;
  }
  found.text = bytes.text;
  kavo::fbstring error;
  found.whole = kd::config::parse_settings_text(bytes.text, path, found.record, error);
  if (!found.whole) found.error = error + "\n--- the file:\n" + found.text;
  return found;
}

std::vector<std::string> save_temporaries_in(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code overload turns a folder that cannot be opened into an empty range, so the
  // result is an empty list and not an exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename();
    if (name.starts_with("config.ini.") && name.ends_with(".tmp")) names.push_back(name);
  }
  return names;
}

}  // namespace kavo::e2e
