// Non-modal open and save panels: shown and left to the main loop, which hands GTK its events every
// turn; the panel's answer comes back through its response signal on the main thread.
#include <memory>

#include "core/file_dialogs/file_dialogs.h"
#include "core/file_dialogs/nfd_layer.h"
#include "platform/file_dialog/file_chooser.h"
#include "platform/file_dialog/gtk_session.h"
#include "platform/file_dialog/nfd_log.h"

namespace kavo::core {
namespace {

using platform::file_dialog::chooser_kind;

// What a shown panel needs for its answer. It lives on the heap because NFDi_ShowPanel returns
// long before the user responds.
struct open_panel {
  std::function<void(bool, const fbstring&)> done;
  GdkWindow* owner = nullptr;
  chooser_kind kind = chooser_kind::open;
};

// Takes back the state that NFDi_ShowPanel released to the signal, so it is deleted here on every
// way out.
void on_panel_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<open_panel> panel(static_cast<open_panel*>(data));
  fbstring path;
  if (response == GTK_RESPONSE_ACCEPT) {
    const auto paths = platform::file_dialog::chosen_paths(GTK_WIDGET(dialog));
    if (!paths.empty()) path = paths.front();
  }
  platform::file_dialog::nfd_log("{} panel end response={}", platform::file_dialog::chooser_label(panel->kind), response);
  // The paths are read before this, as they come from the dialog. `done` is called last, with the
  // dialog gone and the owner released; a cancelled panel gives it false and an empty path.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  platform::file_dialog::restore_owner(panel->owner, panel->kind);
  if (panel->owner != nullptr) g_object_unref(panel->owner);
  if (panel->done) panel->done(!path.empty(), path);
}

}  // namespace

void NFDi_ShowPanel(const native_panel_request& request, std::function<void(bool, const fbstring&)> done) {
  if (!platform::file_dialog::ensure_gtk()) {
    if (done) done(false, {});
    return;
  }
  // The one filter text serves as label and as extension list. The chooser borrows pointers into
  // `request`, which is enough because create_chooser uses them before this call returns.
  const dialog_filter filter{request.filter.c_str(), request.filter.c_str()};
  platform::file_dialog::chooser_request chooser;
  chooser.kind = request.save ? chooser_kind::save : chooser_kind::open;
  chooser.filters = request.filter.empty() ? nullptr : &filter;
  chooser.filter_count = request.filter.empty() ? 0 : 1;
  chooser.start_folder = request.default_path.c_str();
  chooser.owner = {request.parent != nullptr ? DIALOG_OWNER_WINDOW : DIALOG_OWNER_NONE, request.parent};

  auto panel = std::make_unique<open_panel>();
  panel->done = std::move(done);
  panel->owner = platform::file_dialog::owner_window(chooser.owner);
  panel->kind = chooser.kind;
  GtkWidget* dialog = platform::file_dialog::create_chooser(chooser, panel->owner);
  // From here the response handler owns the panel state.
  g_signal_connect(dialog, "response", G_CALLBACK(on_panel_response), panel.release());
  gtk_widget_show(dialog);
}

// Does nothing until GTK is initialised. Afterwards it handles the events already waiting and
// returns without blocking, so the shell's main loop can call it every turn.
void NFDi_ProcessPanelEvents() {
  if (!platform::file_dialog::gtk_ready()) return;
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

}  // namespace kavo::core
