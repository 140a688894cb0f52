/*
 * Builds small plug-in bundles and a stub pkexec on disk for the installer's tests, and turns what
 * is on disk back into text or name lists to compare. Both builders go through write_file and then
 * chmod, because a stream creates files without execute rights. What is read back from folders is
 * sorted, since directory iteration has no fixed order.
 */
#include "tests/kd_plugin_installer/bundle_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kd::test {
namespace {

namespace stdfs = std::filesystem;

std::string contents_of(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string entry_line(const stdfs::path& path, const std::string& name) {
  // The entry itself is looked at, so a link is told by its target text, even a dangling one. A
  // FIFO ends up as "other" and is never opened, which could block the test.
  const stdfs::file_status status = stdfs::symlink_status(path);
  switch (status.type()) {
    case stdfs::file_type::symlink: return name + " link " + stdfs::read_symlink(path).string();
    case stdfs::file_type::directory: return name + " folder";
    case stdfs::file_type::regular: return name + " file " + contents_of(path);
    default: return name + " other";
  }
}

}  // namespace

void write_file(const std::string& path, const std::string& bytes) {
  stdfs::create_directories(stdfs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void make_bundle(const std::string& bundle, const std::string& binary_bytes) {
  write_file(bundle + "/" + PluginUpdater::BinaryPath, binary_bytes);
  chmod((bundle + "/" + PluginUpdater::BinaryPath).c_str(), 0755);
  write_file(bundle + "/" + PluginUpdater::VersionPath, "2.0.35\n");
  // The target is relative to the link's own folder, so it still resolves in a copied bundle.
  // create_symlink throws if the link exists, so a bundle path can be made only once.
  stdfs::create_symlink("version.txt", bundle + "/Contents/Resources/current");
}

std::string tree_text(const std::string& path) {
  std::error_code error;
  if (!stdfs::exists(stdfs::symlink_status(path, error))) return "missing";
  std::vector<std::string> lines{entry_line(path, ".")};
  // A link to a folder stays one line: its target is not walked.
  if (stdfs::is_directory(stdfs::symlink_status(path))) {
    for (const auto& entry : stdfs::recursive_directory_iterator(path))
      lines.push_back(entry_line(entry.path(), entry.path().lexically_relative(path).string()));
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::vector<std::string> folder_names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that cannot be opened yields no names instead of an exception.
  for (const auto& entry : stdfs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

plugin_install_options installer_folders::in_process() const {
  plugin_install_options options;
  options.plugin_dir = plugin_dir();
  // Holds even when the tests run as root.
  options.is_root = [] { return false; };
  options.pkexec = dir.path() + "/no-pkexec-here";
  options.helper = dir.path() + "/no-helper-here";
  return options;
}

bool only_bundle_and_lock(const std::string& plugin_dir, bool bundle_expected) {
  std::vector<std::string> expected{".KavoDisplayConnect.ofx.bundle.lock"};
  if (bundle_expected) expected.push_back(PluginUpdater::OfxFilename);
  std::sort(expected.begin(), expected.end());
  return folder_names(plugin_dir) == expected;
}

void write_stub_pkexec(const std::string& path, const std::string& record, int status, const std::string& then) {
  // printf repeats its format for each argument, so "--install /a" records two lines. Each call
  // overwrites the record, and an exit inside `then` wins over `status`.
  write_file(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + "'\n" + then + "\nexit " + std::to_string(status) + "\n");
  chmod(path.c_str(), 0755);
}

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace kd::test
