#include "tests/package/package_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kavo::test::package {
namespace {

namespace stdfs = std::filesystem;

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string without_arch(const std::string& name) { return name.substr(0, name.find(':')); }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool starts_with_elf_magic(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  in.read(magic, sizeof magic);
  return in.gcount() == 4 && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

// The packages that provide a virtual package (apt-cache showpkg's "Reverse Provides:" lines).
std::set<std::string> providers_of(const std::string& virtual_package) {
  std::set<std::string> providers;
  bool in_section = false;
  for (const std::string& line : lines_of(run_tool({"apt-cache", "showpkg", virtual_package}).output)) {
    if (line.rfind("Reverse Provides:", 0) == 0) {
      in_section = true;
    } else if (in_section && !line.empty() && line[0] != ' ') {
      providers.insert(without_arch(line.substr(0, line.find(' '))));
    }
  }
  return providers;
}

}  // namespace

child_result run_tool(const std::vector<std::string>& argv) {
  child_result result = run_child({argv, {{"LC_ALL", "C"}}}, std::chrono::minutes(2));
  EXPECT_TRUE(result.started) << argv.front() << " did not start";
  EXPECT_EQ(result.exit_code, 0) << argv.front() << " failed:\n" << result.output;
  return result;
}

std::set<std::string> depends_names(const std::string& depends_field) {
  std::set<std::string> names;
  std::string entry;
  std::istringstream in(depends_field);
  // Entries are separated by ',' and alternatives by '|'; a version constraint follows in parentheses.
  while (std::getline(in, entry, ',')) {
    std::istringstream alternatives(entry);
    for (std::string alternative; std::getline(alternatives, alternative, '|');) {
      const std::string name = trimmed(alternative.substr(0, alternative.find('(')));
      if (!name.empty()) names.insert(without_arch(name));
    }
  }
  return names;
}

std::vector<std::string> elf_files_under(const std::string& root) {
  std::vector<std::string> files;
  for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && !entry.is_symlink() && starts_with_elf_magic(entry.path()))
      files.push_back(stdfs::relative(entry.path(), root).string());
  }
  return files;
}

std::vector<std::string> needed_sonames(const std::string& elf_path) {
  std::vector<std::string> sonames;
  for (const std::string& line : lines_of(run_tool({"objdump", "-p", elf_path}).output)) {
    std::istringstream words(line);
    std::string tag, value;
    if (words >> tag >> value && tag == "NEEDED") sonames.push_back(value);
  }
  return sonames;
}

std::map<std::string, std::set<std::string>> owners_of_libraries(const std::set<std::string>& sonames) {
  // One search for all of them: dpkg reads its file lists once per call, which is most of its time.
  // A pattern matches its soname's name at the end of any path, and more (libfoo.so.1 also matches
  // libxfoo.so.1): keep the lines whose file is named exactly one of the sonames. No owner at all is
  // an exit code of 1 and a line from dpkg-query, which is an answer here, not a failure.
  std::map<std::string, std::set<std::string>> owners;
  if (sonames.empty()) return owners;
  std::vector<std::string> argv = {"dpkg", "-S"};
  for (const std::string& soname : sonames) {
    argv.push_back("*/" + soname);
    owners[soname];
  }
  const child_result search = run_child({argv, {{"LC_ALL", "C"}}});
  for (const std::string& line : lines_of(search.output)) {
    const size_t separator = line.find(": ");
    if (separator == std::string::npos || line.rfind("diversion ", 0) == 0 || line.rfind("dpkg-query:", 0) == 0)
      continue;
    const auto found = owners.find(stdfs::path(line.substr(separator + 2)).filename().string());
    if (found == owners.end()) continue;
    std::istringstream packages(line.substr(0, separator));
    for (std::string package; std::getline(packages, package, ',');) found->second.insert(without_arch(trimmed(package)));
  }
  return owners;
}

std::set<std::string> dependency_closure(const std::set<std::string>& packages) {
  std::set<std::string> closure;
  std::set<std::string> virtuals;
  std::set<std::string> next(packages);
  // apt-cache follows the providers of a virtual package met on the way, but not of one it is asked
  // about (a Depends may name one, as libspdlog1.10-fmt9): their providers go round again.
  while (!next.empty()) {
    std::vector<std::string> argv = {"apt-cache",     "depends",        "--recurse",   "--no-recommends",
                                     "--no-suggests", "--no-conflicts", "--no-breaks", "--no-replaces",
                                     "--no-enhances"};
    argv.insert(argv.end(), next.begin(), next.end());
    closure.insert(next.begin(), next.end());
    next.clear();
    // Each package of the closure heads a block of its own, at the line's start; "<name>" is a virtual one.
    for (const std::string& line : lines_of(run_tool(argv).output)) {
      if (line.empty() || line[0] == ' ') continue;
      std::string name = without_arch(trimmed(line));
      if (name.size() > 2 && name.front() == '<' && name.back() == '>') {
        name = name.substr(1, name.size() - 2);
        virtuals.insert(name);
      }
      closure.insert(name);
    }
    for (const std::string& name : virtuals) {
      for (const std::string& provider : providers_of(name))
        if (closure.count(provider) == 0) next.insert(provider);
    }
  }
  return closure;
}

}  // namespace kavo::test::package
