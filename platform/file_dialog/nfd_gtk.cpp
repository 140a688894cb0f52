// The native file-dialog layer on GTK3: every dialog runs modally on the main thread.
#include "core/file_dialogs/file_dialogs.h"
#include "core/file_dialogs/nfd_layer.h"
#include "platform/file_dialog/file_chooser.h"
#include "platform/file_dialog/gtk_session.h"
#include "platform/file_dialog/nfd_log.h"

namespace kavo::platform::file_dialog {
namespace {

// Ends the dialog's own loop, takes the dialog off the screen before the owner gets the focus back.
void close_dialog(GtkWidget* dialog) {
  // The dialog's own loop is over by now, so the events left by the destruction are run here,
  // without blocking, before the focus moves.
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// The modal run of one request: the answer's paths, or none when the user cancelled.
nfd_result run_modal(const chooser_request& request, fbvector<fbstring>& paths) {
  const char* label = chooser_label(request.kind);
  // on_main_thread checks this only for callers on other threads; a call on the main thread gets
  // here directly and is turned away as cancelled.
  if (!core::file_dialogs::is_dialog_service_open()) {
    nfd_log("{} refused: no main loop serves dialogs", label);
    return NFD_CANCEL;
  }
  if (!ensure_gtk()) return NFD_ERROR;
  GdkWindow* owner = owner_window(request.owner);
  GtkWidget* dialog = create_chooser(request, owner);
  nfd_log("{} run begin thread={}", label, thread_label());
  gint response = GTK_RESPONSE_CANCEL;
  {
    // Both timers must end with this block. cancel_on_service_end keeps a plain pointer to the
    // dialog, and close_dialog runs events after destroying it: a timer still active could then
    // answer a dialog that is gone. While the dialog runs, jobs queued for the main thread run
    // inside gtk_dialog_run.
    main_queue_service serve_main_queue;
    const cancel_when_unserved cancel_on_service_end(dialog, label);
    response = gtk_dialog_run(GTK_DIALOG(dialog));
  }
  nfd_log("{} run end response={} thread={}", label, response, thread_label());
  // Read before close_dialog, since the names come from the dialog. Any response but ACCEPT, such
  // as closing the window, leaves `paths` untouched and ends as NFD_CANCEL.
  if (response == GTK_RESPONSE_ACCEPT) paths = chosen_paths(dialog);
  close_dialog(dialog);
  restore_owner(owner, request.kind);
  // Gives back the reference from owner_window, after restore_owner has used the window for the
  // last time.
  if (owner != nullptr) g_object_unref(owner);
  if (response != GTK_RESPONSE_ACCEPT) {
    nfd_log("{} result=CANCEL", label);
    return NFD_CANCEL;
  }
  return NFD_OKAY;
}

// The output is cleared first, so it is null after a refusal, a cancel or an error. The lambda may
// capture by reference: on_main_thread returns only once it has run, or once it is certain never
// to run.
nfd_result single_path(const chooser_request& request, nfd_char** out_path) {
  *out_path = nullptr;
  return on_main_thread([&]() -> nfd_result {
    fbvector<fbstring> paths;
    const nfd_result result = run_modal(request, paths);
    if (result != NFD_OKAY) return result;
    // An accepted dialog can still yield no local path; the caller then sees a cancel instead of
    // success with a null path.
    if (paths.empty()) {
      nfd_log("{} returned OK without a path", chooser_label(request.kind));
      return NFD_CANCEL;
    }
    nfd_log("{} result=OK path={}", chooser_label(request.kind), paths.front());
    *out_path = NFDi_CopyPath(paths.front());
    // A null copy is reported as an error, so NFD_OKAY always comes with a path.
    return *out_path != nullptr ? NFD_OKAY : NFD_ERROR;
  });
}

// Works as single_path does, but hands all the paths over as one set.
nfd_result path_set(const chooser_request& request, const nfd_path_set** out_paths) {
  *out_paths = nullptr;
  return on_main_thread([&]() -> nfd_result {
    fbvector<fbstring> paths;
    const nfd_result result = run_modal(request, paths);
    if (result != NFD_OKAY) return result;
    if (paths.empty()) {
      nfd_log("{} returned OK with zero paths", chooser_label(request.kind));
      return NFD_CANCEL;
    }
    // The count is logged before the paths are moved into the set.
    nfd_log("{} result=OK count={}", chooser_label(request.kind), paths.size());
    *out_paths = NFDi_NewPathSet(std::move(paths));
    return NFD_OKAY;
  });
}

// Null `args` is allowed and leaves the defaults: no filters, no start folder, no owner. The
// strings and filters are borrowed from `args`, which must outlive the dialog; the blocking call
// sees to that.
chooser_request open_request(chooser_kind kind, const open_dialog_args* args) {
  chooser_request request;
  request.kind = kind;
  if (args == nullptr) return request;
  request.filters = args->filters;
  request.filter_count = args->filter_count;
  request.start_folder = args->start_folder;
  request.owner = args->owner;
  return request;
}

// Folder dialogs take no filters, so those fields keep their defaults.
chooser_request folder_request(chooser_kind kind, const folder_dialog_args* args) {
  chooser_request request;
  request.kind = kind;
  if (args == nullptr) return request;
  request.start_folder = args->start_folder;
  request.owner = args->owner;
  return request;
}

}  // namespace
}  // namespace kavo::platform::file_dialog

using namespace kavo::platform::file_dialog;

extern "C" {

// May be called from any thread while dialogs are served. A failure here is not final, since
// run_modal calls ensure_gtk again for each dialog.
nfd_result NFD_Init(void) {
  return on_main_thread([]() -> nfd_result {
    const bool ready = ensure_gtk();
    nfd_log("NFD_Init thread={} ready={}", thread_label(), ready ? 1 : 0);
    return ready ? NFD_OKAY : NFD_ERROR;
  });
}

// GTK stays initialised for the process: it cannot be taken down and set up again.
void NFD_Quit(void) {}

nfd_result NFD_OpenDialogU8_With_Impl(uint32_t, nfd_char** out_path, const open_dialog_args* args) {
  return single_path(open_request(chooser_kind::open, args), out_path);
}

nfd_result NFD_OpenDialogMultipleU8_With_Impl(uint32_t, const nfd_path_set** out_paths, const open_dialog_args* args) {
  return path_set(open_request(chooser_kind::open_multiple, args), out_paths);
}

// Built in place because only a save dialog carries a suggested name; null `args` again leaves the
// defaults.
nfd_result NFD_SaveDialogU8_With_Impl(uint32_t, nfd_char** out_path, const save_dialog_args* args) {
  chooser_request request;
  request.kind = chooser_kind::save;
  if (args != nullptr) {
    request.filters = args->filters;
    request.filter_count = args->filter_count;
    request.start_folder = args->start_folder;
    request.start_name = args->start_name;
    request.owner = args->owner;
  }
  return single_path(request, out_path);
}

nfd_result NFD_PickFolderU8_With_Impl(uint32_t, nfd_char** out_path, const folder_dialog_args* args) {
  return single_path(folder_request(chooser_kind::pick_folder, args), out_path);
}

// Several folders come back as a path set, like several files, while the single pick above returns
// one string.
nfd_result NFD_PickFolderMultipleU8_With_Impl(uint32_t, const nfd_path_set** out_paths,
                                              const folder_dialog_args* args) {
  return path_set(folder_request(chooser_kind::pick_folder_multiple, args), out_paths);
}

}  // extern "C"
