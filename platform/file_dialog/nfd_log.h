#pragma once
// The layer's diagnostics: always on, on standard error, each line starting "[NFD][gtk]". They stay out
// of the process log because the dialog code runs in programs that have none (tools, tests).
#include <fmt/core.h>

#include <cstdio>

namespace kavo::platform::file_dialog {

template <class... Args>
void nfd_log(fmt::format_string<Args...> format, Args&&... args) {
  std::fputs(("[NFD][gtk] " + fmt::format(format, std::forward<Args>(args)...) + "\n").c_str(), stderr);
}

const char* thread_label();  // "main" or "background"

}  // namespace kavo::platform::file_dialog
