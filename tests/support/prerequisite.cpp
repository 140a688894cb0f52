/*
 * Reads CI on each call: unset, empty, "0" or "false" in any letter case means no, other values
 * yes.
 */
#include "tests/support/prerequisite.h"

#include <cstdlib>
#include <cctype>
#include <string>

namespace kavo::test {

bool prerequisites_required() {
  const char* ci = std::getenv("CI");
  if (ci == nullptr || *ci == '\0') return false;
  std::string value(ci);
  for (auto& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return value != "false" && value != "0";
}

}  // namespace kavo::test
