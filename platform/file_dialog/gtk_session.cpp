#include "platform/file_dialog/gtk_session.h"

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <memory>

#include "core/file_dialogs/file_dialogs.h"
#include "core/file_dialogs/nfd_layer.h"
#include "core/threads/main_thread.h"
#include "platform/file_dialog/nfd_log.h"

namespace kavo::platform::file_dialog {
namespace {

bool g_gtk_ready = false;  // main thread only

// Often enough that work queued for the main thread does not wait noticeably behind a dialog.
constexpr unsigned queue_service_interval_ms = 15;
// How soon a waiting request or an open dialog notices that dialogs are no longer served.
constexpr unsigned service_check_interval_ms = 20;

struct dispatched_request {
  enum : int { queued, running, withdrawn };
  std::atomic<int> stage{queued};
  std::promise<nfd_result> done;
};

}  // namespace

const char* thread_label() { return core::utils::is_main_thread() ? "main" : "background"; }

bool ensure_gtk() {
  if (g_gtk_ready) return true;
  gtk_disable_setlocale();
  g_gtk_ready = gtk_init_check(nullptr, nullptr) != FALSE;
  if (!g_gtk_ready) NFDi_SetError("Failed to initialise GTK.");
  return g_gtk_ready;
}

bool gtk_ready() { return g_gtk_ready; }

nfd_result on_main_thread(const std::function<nfd_result()>& work) {
  if (core::utils::is_main_thread()) return work();
  if (!core::file_dialogs::is_dialog_service_open()) {
    nfd_log("refused: no main loop serves dialogs");
    NFDi_SetError("No main loop serves dialogs.");
    return NFD_ERROR;
  }
  nfd_log("dispatching operation to main thread");
  // Whoever moves the request out of `queued` first decides: the main thread runs it, or the waiter
  // withdraws it (and the job then finds it withdrawn and leaves `work`, which is gone by then, alone).
  auto request = std::make_shared<dispatched_request>();
  std::future<nfd_result> result = request->done.get_future();
  core::utils::run_in_main_thread([request, &work] {
    int expected = dispatched_request::queued;
    if (!request->stage.compare_exchange_strong(expected, dispatched_request::running)) return;
    try {
      request->done.set_value(work());
    } catch (...) {
      request->done.set_exception(std::current_exception());
    }
  });
  // The service can end from a signal handler, which cannot wake a waiter: it is looked at in turns.
  while (result.wait_for(std::chrono::milliseconds(service_check_interval_ms)) != std::future_status::ready) {
    int expected = dispatched_request::queued;
    if (!core::file_dialogs::is_dialog_service_open() &&
        request->stage.compare_exchange_strong(expected, dispatched_request::withdrawn)) {
      nfd_log("refused: the main loop ended before it took the operation");
      NFDi_SetError("No main loop serves dialogs.");
      return NFD_ERROR;
    }
  }
  const nfd_result value = result.get();
  nfd_log("operation finished on main thread with result={}", value);
  return value;
}

main_queue_service::main_queue_service()
    : source_(g_timeout_add(queue_service_interval_ms,
                            [](gpointer) -> gboolean {
                              core::utils::drain_main_thread_queue();
                              return G_SOURCE_CONTINUE;
                            },
                            nullptr)) {}

main_queue_service::~main_queue_service() { g_source_remove(source_); }

cancel_when_unserved::cancel_when_unserved(GtkWidget* dialog, const char* label)
    : dialog_(dialog),
      label_(label),
      source_(g_timeout_add(service_check_interval_ms,
                            [](gpointer data) -> gboolean {
                              auto* self = static_cast<cancel_when_unserved*>(data);
                              if (core::file_dialogs::is_dialog_service_open()) return G_SOURCE_CONTINUE;
                              nfd_log("{} cancelled: no main loop serves dialogs", self->label_);
                              self->source_ = 0;
                              gtk_dialog_response(GTK_DIALOG(self->dialog_), GTK_RESPONSE_CANCEL);
                              return G_SOURCE_REMOVE;
                            },
                            this)) {}

cancel_when_unserved::~cancel_when_unserved() {
  if (source_ != 0) g_source_remove(source_);
}

}  // namespace kavo::platform::file_dialog
