/*
 * Turns a font role into the bytes of its file. `role_bytes` looks up the role's row, and `load`
 * returns the entry kept for that file name or searches the folders and keeps the result, found or
 * not. The kept files and the optional folder override are process-wide state without a lock.
 * Changing the folders empties the kept files, so the next request searches again.
 */
#include "system/fonts/font_files.h"

#include <array>
#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "core/folders/app_folders.h"
#include "core/fs/fs.h"
#include "core/log/logger.h"

namespace kavo::fonts {
namespace {

struct role_file {
  const char* file;
  const char* provider;
};

constexpr const char* liberation = "the Debian package fonts-liberation";
// Indexed by the value of `font_role`, so the rows must stay in the enum's order, from regular at
// 0 to icons at 5.
constexpr std::array<role_file, 6> role_files = {{
    {"LiberationSans-Regular.ttf", liberation},
    {"LiberationSansNarrow-Regular.ttf", liberation},
    {"LiberationSans-Bold.ttf", liberation},
    {"LiberationSans-Regular.ttf", liberation},
    {"wqy-microhei.ttc", "the Debian package fonts-wqy-microhei"},
    {"fa-solid-900.ttf",
     "npm's @fortawesome/fontawesome-free, which scripts/setup.sh installs and the build copies into the "
     "resources folder"},
}};

struct loaded_file {
  fbstring name;
  fbvector<uint8_t> bytes;
  bool found = false;
};

// Keyed by file name: two roles of one file share its bytes.
fbvector<loaded_file>& loaded_files() {
  static fbvector<loaded_file> files;
  return files;
}

// No value means the default folders; an empty list is a real override that finds nothing.
std::optional<fbvector<fbstring>>& folder_override() {
  static std::optional<fbvector<fbstring>> folders;
  return folders;
}

const role_file& file_of(font_role role) { return role_files[static_cast<size_t>(role)]; }

fbstring joined(const fbvector<fbstring>& folders) {
  fbstring text;
  for (const fbstring& folder : folders) {
    if (!text.empty()) text += ", ";
    text += folder;
  }
  return text;
}

// The reference points into the list and may not outlive the next load or a change of folders, so
// callers take what they need from it at once.
loaded_file& load(const role_file& role) {
  for (loaded_file& file : loaded_files()) {
    if (file.name == role.file) return file;
  }
  loaded_file file;
  file.name = role.file;
  const fbvector<fbstring> folders = font_search_folders();
  for (const fbstring& folder : folders) {
    const fbstring path = kavo::fs::combine(folder, role.file);
    // An unreadable or empty file counts as missing here, and the search goes on to the next
    // folder.
    if (kavo::fs::is_regular_file(path) && kavo::fs::read_file(path, file.bytes) && !file.bytes.empty()) {
      file.found = true;
      kavo::core::log()->debug("fonts: {} from {}", role.file, path);
      break;
    }
  }
  if (!file.found) {
    // Once per file and process: the UI goes on with the built-in face, or without icons.
    const fbstring line = fmt::format("fonts: {} not found in {} (it comes from {})", role.file,
                                      folders.empty() ? fbstring("no folder") : joined(folders), role.provider);
    kavo::core::log()->error("{}", line);
    std::fprintf(stderr, "%s\n", line.c_str());
    file.bytes.clear();
  }
  // A missing file is kept too; this is what stops later requests from searching and reporting
  // again.
  loaded_files().push_back(std::move(file));
  return loaded_files().back();
}

}  // namespace

font_bytes role_bytes(font_role role) {
  const loaded_file& file = load(file_of(role));
  if (!file.found) return {};
  return {file.bytes.data(), static_cast<uint32_t>(file.bytes.size())};
}

const char* role_file_name(font_role role) { return file_of(role).file; }
const char* role_provider(font_role role) { return file_of(role).provider; }

// At most one resources folder is added, the first that exists. For an executable in /opt/app/bin
// the candidates are /opt/app/share/kavodisplay/fonts, /opt/app/resources/fonts and
// /opt/app/bin/resources/fonts.
fbvector<fbstring> default_font_search_folders() {
  fbvector<fbstring> folders;
  const fbstring exe = kavo::core::utils::get_executable_dir();
  if (!exe.empty()) {
    const fbstring parent = kavo::fs::parent_path(exe);
    // Installed: <prefix>/bin beside <prefix>/share/kavodisplay; a build tree: <build>/<folder>/ beside
    // <build>/resources.
    for (const fbstring& candidate : {kavo::fs::combine(parent, "share/kavodisplay/fonts"),
                                      kavo::fs::combine(parent, "resources/fonts"),
                                      kavo::fs::combine(exe, "resources/fonts")}) {
      if (kavo::fs::is_directory(candidate)) {
        folders.push_back(candidate);
        break;
      }
    }
  }
  // Added without checking that they exist, since `load` tests each file path itself.
  folders.push_back("/usr/share/fonts/truetype/liberation");
  folders.push_back("/usr/share/fonts/truetype/wqy");
  return folders;
}

fbvector<fbstring> font_search_folders() {
  if (folder_override().has_value()) return *folder_override();
  return default_font_search_folders();
}

// The override stays for the rest of the process; passing `default_font_search_folders()` brings
// the usual folders back.
void set_font_search_folders(fbvector<fbstring> folders) {
  folder_override() = std::move(folders);
  loaded_files().clear();
}

}  // namespace kavo::fonts
