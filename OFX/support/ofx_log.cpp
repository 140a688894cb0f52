#include "OFX/support/ofx_log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace OFX::Log {

void print(const std::string& line) {
  // Read at every line, not once: a host may set the variable after loading the plug-in.
  const char* path = std::getenv("OFX_PLUGIN_LOGFILE");
  if (path == nullptr || *path == '\0') return;
  static std::mutex lock;
  std::lock_guard guard(lock);
  if (std::FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

}  // namespace OFX::Log
