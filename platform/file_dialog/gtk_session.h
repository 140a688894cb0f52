#pragma once
// GTK inside a process whose main loop is the shell's. GTK is initialised once, on the main thread,
// without letting it call setlocale: it would switch the process's C locale to the user's and C number
// parsing elsewhere would read "1,5".
#include <gtk/gtk.h>

#include <functional>

#include "core/file_dialogs/nfd.h"

namespace kavo::platform::file_dialog {

// Main thread. True once GTK has a display; a failure sets "Failed to initialise GTK." and is tried
// again at the next call.
bool ensure_gtk();
bool gtk_ready();

// Runs `work` on the main thread and gives its result: at once when called there, otherwise through
// the core's main-thread queue while the caller waits. A caller on another thread is refused (NFD_ERROR,
// `work` never runs) when no main loop serves dialogs, also when the service ends while the request
// still waits in the queue: nothing would ever take it.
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

// While a modal dialog runs its own loop: once no main loop serves dialogs (a termination signal, the
// shell's close), the dialog is answered as cancelled, so that it never holds the end of the run.
class cancel_when_unserved {
 public:
  cancel_when_unserved(GtkWidget* dialog, const char* label);
  ~cancel_when_unserved();
  cancel_when_unserved(const cancel_when_unserved&) = delete;
  cancel_when_unserved& operator=(const cancel_when_unserved&) = delete;

 private:
  GtkWidget* dialog_;
  const char* label_;
  unsigned source_;
};

}  // namespace kavo::platform::file_dialog
