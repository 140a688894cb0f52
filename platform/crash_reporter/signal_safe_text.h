#pragma once
// Building a report inside a signal handler: no allocation, no locale, no stdio. A fixed buffer
// takes texts and numbers and is written with write(2) only.
#include <cstddef>
#include <cstdint>

namespace kavo::platform::crash_reporter {

class signal_safe_text {
 public:
  void add(const char* text);
  void add_number(uint64_t value);
  // Writes what was added (cut at the buffer's size) and empties the buffer.
  void write_to(int fd);

 private:
  char buffer_[1024];
  size_t used_ = 0;
};

const char* signal_name(int signal_number);  // "SIGSEGV", ...; "signal" for others

}  // namespace kavo::platform::crash_reporter
