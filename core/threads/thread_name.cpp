#include "core/threads/thread_name.h"

#include <pthread.h>

#include <cerrno>
#include <cstring>

namespace kavo::core::utils {
namespace {
constexpr size_t os_name_bytes = 15;  // pthread_setname_np refuses longer names on Linux
thread_local fbstring full_name;
}  // namespace

int set_thread_name(const char* name) {
  if (name == nullptr) return EINVAL;
  full_name = name;
  size_t cut = std::strlen(name);
  if (cut > os_name_bytes) {
    cut = os_name_bytes;
    // Never leave half of a multi-byte character at the end.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  }
  const fbstring os_name(name, cut);
  return pthread_setname_np(pthread_self(), os_name.c_str());
}

const fbstring& current_thread_name() { return full_name; }

}  // namespace kavo::core::utils
