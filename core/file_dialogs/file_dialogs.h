#pragma once
// Asking the user for a file or a folder. Modal dialogs return once the user has chosen; non-modal
// panels report through a callback on the main thread. Filters are comma-separated extensions without
// dots ("cube,icc"), matched without regard to letter case; "" allows every file. A parent is the
// shell's opaque window handle; null means the default parent.
#include <functional>

#include "core/fbstring.h"

namespace kavo::core::file_dialogs {

// Any thread. A call from another thread waits while the main thread shows the dialog, so the main
// thread must not wait for the caller meanwhile. True with the absolute path in `out_path` when the
// user chose; false (and `out_path` untouched) when cancelled or when no dialog could be shown.
bool open(const fbstring& filter, fbstring& out_path, const fbstring& default_path, void* parent);
// As open. With a filter, a chosen name that ends in none of its extensions gets the first appended.
bool save(const fbstring& filter, fbstring& out_path, const fbstring& default_path, void* parent);
// `path` is the folder to start in (none when empty) and receives the chosen one. Owner: the default
// parent.
bool open_folder(fbstring& path);

// Non-modal panels: return at once; `callback` later runs on the main thread with true and the chosen
// path, or false and "".
void open_async(const fbstring& filter, const fbstring& default_path,
                std::function<void(bool, const fbstring&)> callback, void* parent);
void save_async(const fbstring& filter, const fbstring& default_path,
                std::function<void(bool, const fbstring&)> callback, void* parent);

// Called with true when the first modal dialog opens and with false when the last one has closed, on
// the thread that opened or closed it. Install it before dialogs are used; an empty one removes it.
void set_modal_activity_callback(std::function<void(bool)> callback);
// The shell sets its key window here and clears it (null) before that window goes.
void set_default_parent_handle(void* handle);
void* get_default_parent_handle();
// True while any dialog or panel, modal or not, is up.
bool is_any_dialog_open();

// Whether a main loop is there to show modal dialogs. The shell opens the service when its run starts and
// ends it on a termination signal and when its main window begins to close; a program that serves its
// main thread itself (a tool, a test) finds it open, as every process starts. Once it has ended, the
// modal dialog that is up returns as cancelled, and every later request, as well as one still waiting
// for the main thread to take it, is refused at once (false, with a log line). end_dialog_service is
// async-signal-safe: a termination signal's handler calls it.
void begin_dialog_service();
void end_dialog_service();
bool is_dialog_service_open();

// The main loop's turn for the layer's non-modal panels.
void process_panel_events();

// The path a save dialog hands back: `chosen` as it is when it ends in "." and one of the filter's
// extensions (any letter case), else with "." and the first extension appended.
fbstring apply_save_extension(const fbstring& chosen, const fbstring& filter);

}  // namespace kavo::core::file_dialogs

namespace kavo::core {

// Count non-modal panels in is_any_dialog_open; they never touch the modal count or its callback.
void begin_async_file_panel();
void end_async_file_panel();
void show_file_panel_async(bool save, const fbstring& filter, const fbstring& default_path,
                           std::function<void(bool, const fbstring&)> callback, void* parent);

}  // namespace kavo::core

namespace kavo::core::file_dialogs_test_hooks {

// Runs `func` inside the modal-activity scope: the callback sees true before and false after it, also
// when it throws (the exception passes on).
void with_modal_activity(const std::function<void()>& func);

struct nested_attempt {
  bool initialised = false;  // the native layer was initialised
  bool accepted = false;     // the attempt reported OK
};
// A modal dialog asked for on a thread that already waits inside one: refused before the native layer
// is touched, so both are false.
nested_attempt simulate_nested_windows_dialog_attempt();

}  // namespace kavo::core::file_dialogs_test_hooks
