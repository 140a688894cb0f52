#include "platform/file_dialog/gtk_session.h"

#include <gtk/gtk.h>

#include <exception>
#include <future>
#include <memory>

#include "core/file_dialogs/nfd_layer.h"
#include "core/threads/main_thread.h"
#include "platform/file_dialog/nfd_log.h"

namespace kavo::platform::file_dialog {
namespace {

bool g_gtk_ready = false;  // main thread only

// Often enough that work queued for the main thread does not wait noticeably behind a dialog.
constexpr unsigned queue_service_interval_ms = 15;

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
  nfd_log("dispatching operation to main thread");
  auto done = std::make_shared<std::promise<nfd_result>>();
  std::future<nfd_result> result = done->get_future();
  core::utils::run_in_main_thread([done, &work] {
    try {
      done->set_value(work());
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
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

}  // namespace kavo::platform::file_dialog
