/*
 * Collects report text in a fixed buffer: add and add_number append, write_to sends the bytes and
 * makes the room free again. Text that no longer fits is cut without a sign.
 */
#include "platform/crash_reporter/signal_safe_text.h"

#include <signal.h>
#include <unistd.h>

namespace kavo::platform::crash_reporter {

void signal_safe_text::add(const char* text) {
  for (; text != nullptr && *text != '\0' && used_ < sizeof(buffer_); ++text) buffer_[used_++] = *text;
}

// Remainders give the lowest digit first, so they are stored and then copied backwards: 139 is
// kept as 9, 3, 1 and added as "139". The do loop gives 0 its one digit.
void signal_safe_text::add_number(uint64_t value) {
  char digits[24];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0 && used_ < sizeof(buffer_)) buffer_[used_++] = digits[--count];
}

void signal_safe_text::write_to(int fd) {
  size_t done = 0;
  while (done < used_) {
    // write may take only part of the bytes, so the next turn goes on behind them.
    const ssize_t put = ::write(fd, buffer_ + done, used_ - done);
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  used_ = 0;
}

const char* signal_name(int signal_number) {
  switch (signal_number) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

}  // namespace kavo::platform::crash_reporter
