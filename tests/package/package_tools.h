#pragma once
// What the package tests ask of the Debian tools: the package unpacked with dpkg-deb, its control
// fields, the libraries an ELF file names (objdump -p), the installed packages that own a file
// (dpkg -S) and the packages a set of packages pulls in (apt-cache depends --recurse).
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace kavo::test::package {

// Runs a tool that must exist and succeed; a failure is recorded with its output and the result is
// returned all the same.
child_result run_tool(const std::vector<std::string>& argv);

// The package names a Depends field lists, every alternative and without version constraints.
std::set<std::string> depends_names(const std::string& depends_field);

// The files under `root` that start with the ELF magic, as paths relative to `root`.
std::vector<std::string> elf_files_under(const std::string& root);

// The NEEDED entries of an ELF file's dynamic section.
std::vector<std::string> needed_sonames(const std::string& elf_path);

// For each soname, the installed packages that own a file named exactly that (any folder), without
// their ":arch"; an empty set for one that no package owns.
std::map<std::string, std::set<std::string>> owners_of_libraries(const std::set<std::string>& sonames);

// `packages` and everything they depend on or pre-depend on, recursively, virtual packages included.
std::set<std::string> dependency_closure(const std::set<std::string>& packages);

}  // namespace kavo::test::package
