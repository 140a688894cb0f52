/*
 * Reads the command line once into a map from option name to text, which the readers then query; a
 * stray word or a malformed number ends the process with code 2.
 */
#include "tools/frame_link/tool_args.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace kavo::tools {

tool_args::tool_args(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) {
      std::fprintf(stderr, "unexpected argument: %s\n", arg.c_str());
      std::exit(2);
    }
    arg.erase(0, 2);
    // A following word that starts with "--" is the next option, not a value, while "-1" has a
    // single dash and is taken as one.
    const bool has_value = i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0;
    values[arg] = has_value ? argv[++i] : "";
  }
}

std::string tool_args::text(const std::string& name, const std::string& fallback) const {
  const auto it = values.find(name);
  return it == values.end() ? fallback : it->second;
}

long long tool_args::number(const std::string& name, long long fallback) const {
  const auto it = values.find(name);
  if (it == values.end()) return fallback;
  long long value = 0;
  const auto& s = it->second;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars stops at the first character it cannot use, so "25x" is only caught by comparing
  // the end.
  if (ec != std::errc() || end != s.data() + s.size()) {
    std::fprintf(stderr, "--%s needs a whole number, not '%s'\n", name.c_str(), s.c_str());
    std::exit(2);
  }
  return value;
}

}  // namespace kavo::tools
