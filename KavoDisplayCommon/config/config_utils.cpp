#include "KavoDisplayCommon/config/config_utils.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <string>

#include "KavoDisplayCommon/config/settings_file_io.h"
#include "KavoDisplayCommon/config/settings_text.h"
#include "core/folders/app_folders.h"
#include "core/fs/file_ops.h"
#include "core/fs/file_status.h"
#include "core/fs/path_parts.h"
#include "core/log/log_text.h"
#include "core/log/logger.h"

namespace kd {
namespace {

constexpr const char* folder_name = "KavoDisplay";
constexpr const char* file_name = "config.ini";

// True for a file at `path` that a read would report as bad: one a save must not silently replace.
bool holds_unreadable_settings(const kavo::fbstring& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const config::settings_bytes bytes = config::read_settings_bytes(path);
  if (bytes.status != config::settings_read_status::read) return true;
  OfxConfig ignored;
  kavo::fbstring error;
  return !config::parse_settings_text(bytes.text, path, ignored, error);
}

// Sets `path` aside under the next free name of <path>.bad, <path>.bad.2, ...: a file kept before is
// never replaced (it may hold the settings as they were before the first bad edit). A link is renamed
// as the link it is. The name it now has, or "" when none was free or the rename failed.
kavo::fbstring set_aside(const kavo::fbstring& path) {
  kavo::fbstring kept;
  int error = EEXIST;
  for (int number = 1; number <= 99 && error == EEXIST; ++number) {
    kept = path + ".bad" + (number == 1 ? kavo::fbstring() : "." + std::to_string(number));
    error = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    // A file system without the exclusive rename: the free name is looked for first.
    struct stat taken {};
    if (error == EINVAL) error = ::lstat(kept.c_str(), &taken) == 0 ? EEXIST : ::rename(path.c_str(), kept.c_str()) == 0 ? 0 : errno;
  }
  return error == 0 ? kept : kavo::fbstring();
}

// Keeps what the user or another version wrote, so that a fault of ours or a hand edit can be looked at
// and mended after the save has replaced the file.
void keep_unreadable_file(const kavo::fbstring& path) {
  if (!holds_unreadable_settings(path)) return;
  const kavo::fbstring kept = set_aside(path);
  if (!kept.empty())
    kavo::core::log()->warn("Utils::save_ofx_config_in kept the unreadable {} as {}", kavo::core::log_text(path),
                            kavo::core::log_text(kept));
  else
    kavo::core::log()->error("Utils::save_ofx_config_in cannot keep the unreadable {} as {}.bad",
                             kavo::core::log_text(path), kavo::core::log_text(path));
}

bool is_link(const kavo::fbstring& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// What a link leads to is the user's to choose only while it is a settings file: the link may have
// been made to any file (one of another program, one of the system when the program runs as root), and
// a save must never rename or overwrite that. Anything else there (no file, a folder, a file that does
// not read as settings) leaves the target alone: the link itself is set aside and a new file is saved
// in its place.
bool link_leads_to_settings(const kavo::fbstring& path) {
  const config::settings_bytes bytes = config::read_settings_bytes(path);
  if (bytes.status != config::settings_read_status::read) return false;
  OfxConfig ignored;
  kavo::fbstring error;
  return config::parse_settings_text(bytes.text, path, ignored, error);
}

// The file the save replaces: the target of a link that leads to settings, else `path` itself with any
// link there set aside first.
bool choose_save_target(const kavo::fbstring& path, config::save_target& target, kavo::fbstring& error) {
  if (is_link(path) && !link_leads_to_settings(path)) {
    const kavo::fbstring kept = set_aside(path);
    if (kept.empty()) {
      error = "the link does not lead to a settings file and cannot be set aside";
      return false;
    }
    kavo::core::log()->warn("Utils::save_ofx_config_in kept the link {}, which does not lead to a settings file, as {}",
                            kavo::core::log_text(path), kavo::core::log_text(kept));
    target = {path, std::nullopt};
    return true;
  }
  if (!config::find_save_target(path, target, error)) return false;
  keep_unreadable_file(target.path);
  return true;
}

}  // namespace

kavo::fbstring FileUtils::get_kavo_display_ofx_config_path() {
  return kavo::fs::combine(kavo::core::utils::get_app_data_dir(false), folder_name, file_name);
}

OfxConfig ConfigUtils::read_kavo_display_ofx_config() { return read_ofx_config(folder_name); }

OfxConfig ConfigUtils::read_ofx_config(const kavo::fbstring& /*name*/) {
  const kavo::fbstring path = FileUtils::get_kavo_display_ofx_config_path();
  OfxConfig config;
  try {
    const config::settings_bytes bytes = config::read_settings_bytes(path);
    if (bytes.status == config::settings_read_status::missing) return config;
    if (bytes.status == config::settings_read_status::failed) {
      kavo::core::log()->error("Utils::read_ofx_config exception {}", kavo::core::log_text(bytes.error));
      return config;
    }
    kavo::fbstring error;
    if (!config::parse_settings_text(bytes.text, path, config, error))
      kavo::core::log()->error("Utils::read_ofx_config exception {}", kavo::core::log_text(error));
  } catch (const std::exception& e) {
    kavo::core::log()->error("Utils::read_ofx_config exception {}", e.what());
    config = OfxConfig{};
  }
  return config;
}

bool ConfigUtils::save_kavo_display_ofx_config(OfxConfig config) { return save_ofx_config(folder_name, config); }

bool ConfigUtils::save_ofx_config(const kavo::fbstring& name, const OfxConfig& config) {
  const bool saved = save_ofx_config_in(config, FileUtils::get_kavo_display_ofx_config_path());
  for (const kavo::fbstring& folder :
       {kavo::core::utils::get_app_data_sandbox_free(name), kavo::core::utils::get_app_data_sandbox_full(name)}) {
    // A sandbox folder is never created: only a host edition that exists here gets a copy.
    if (!folder.empty() && kavo::fs::is_directory(folder)) save_ofx_config_in(config, kavo::fs::combine(folder, file_name));
  }
  return saved;
}

bool ConfigUtils::save_ofx_config_in(OfxConfig config, const kavo::fbstring& path) {
  kavo::core::log()->debug("Utils::save_ofx_config_in file({})", kavo::core::log_text(path));
  try {
    const kavo::fbstring text = config::format_settings_text(config);
    kavo::fbstring error;
    config::save_target target;
    if (choose_save_target(path, target, error) && config::replace_file(target, text, error)) return true;
    kavo::core::log()->error("Utils::save_ofx_config_in cannot save {}: {}", kavo::core::log_text(path),
                             kavo::core::log_text(error));
  } catch (const std::exception& e) {
    kavo::core::log()->error("Utils::save_ofx_config_in exception {}", e.what());
  } catch (...) {
    kavo::core::log()->error("Utils::save_ofx_config_in unknown exception");
  }
  return false;
}

void ConfigUtils::remove_unfinished_saves() {
  try {
    config::remove_left_temporaries(FileUtils::get_kavo_display_ofx_config_path());
  } catch (const std::exception& e) {
    kavo::core::log()->error("Utils::remove_unfinished_saves exception {}", e.what());
  }
}

}  // namespace kd
