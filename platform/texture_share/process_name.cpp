/*
 * Finds a name that passes the entry text check; an unreadable /proc/self/comm leaves the string
 * empty, which that check refuses, so the result is never empty.
 */
#include "platform/texture_share/process_name.h"

#include <cerrno>
#include <fstream>

#include "platform/texture_share/entry_text.h"

namespace kavo::platform::texture_share {

std::string process_name() {
  const std::string invoked = program_invocation_short_name != nullptr ? program_invocation_short_name : "";
  if (is_valid_entry_text(invoked)) return invoked;
  std::ifstream comm("/proc/self/comm");
  std::string command;
  std::getline(comm, command);
  return is_valid_entry_text(command) ? command : std::string("unknown");
}

}  // namespace kavo::platform::texture_share
