#pragma once
// "--name value" and "--flag" arguments of the command-line tools.
#include <map>
#include <string>

namespace kavo::tools {

class tool_args {
 public:
  tool_args(int argc, char** argv);
  bool has(const std::string& name) const { return values.count(name) != 0; }
  std::string text(const std::string& name, const std::string& fallback) const;
  // The value as a whole number; `fallback` when absent; exits with a usage line when malformed.
  long long number(const std::string& name, long long fallback) const;

 private:
  std::map<std::string, std::string> values;
};

}  // namespace kavo::tools
