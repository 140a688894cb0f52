#pragma once
// Benchmarks that measure a road in a child process (this program run again with a case's arguments)
// read its figures back from one line of its standard output: `<tag> name=value name=value ...`.
#include <map>
#include <string>

namespace bench_support {

// Runs `command` through the shell with its standard error discarded and returns the figures of the
// last line that starts with `tag`; empty when the command fails or prints no such line.
std::map<std::string, double> child_figures(const std::string& command, const std::string& tag);

}  // namespace bench_support
