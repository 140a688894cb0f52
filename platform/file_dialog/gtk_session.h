#pragma once
// GTK inside a process whose main loop is the shell's. GTK is initialised once, on the main thread,
// without letting it call setlocale: it would switch the process's C locale to the user's and C number
// parsing elsewhere would read "1,5".
#include <functional>

#include "core/file_dialogs/nfd.h"

namespace kavo::platform::file_dialog {

// Main thread. True once GTK has a display; a failure sets "Failed to initialise GTK." and is tried
// again at the next call.
bool ensure_gtk();
bool gtk_ready();

// Runs `work` on the main thread and gives its result: at once when called there, otherwise through
// the core's main-thread queue while the caller waits.
nfd_result on_main_thread(const std::function<nfd_result()>& work);

// While a modal dialog runs its own loop, the core's main-thread queue is still served, as the main
// loop would.
class main_queue_service {
 public:
  main_queue_service();
  ~main_queue_service();
  main_queue_service(const main_queue_service&) = delete;
  main_queue_service& operator=(const main_queue_service&) = delete;

 private:
  unsigned source_;
};

}  // namespace kavo::platform::file_dialog
