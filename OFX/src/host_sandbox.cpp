/*
 * Reads two environment variables, either of which is enough; an unset or empty container id
 * counts as no sign.
 */
#include "OFX/src/host_sandbox.h"

#include <cstdlib>
#include <cstring>

bool host_is_sandboxed() {
  const char* container = std::getenv("APP_SANDBOX_CONTAINER_ID");
  if (container != nullptr && *container != '\0') return true;
  const char* home = std::getenv("HOME");
  return home != nullptr && std::strstr(home, "/Library/Containers/") != nullptr;
}
