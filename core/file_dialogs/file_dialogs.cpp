/*
 * Shows open, save and folder dialogs through the native NFD layer and keeps count of what is on
 * screen. Modal requests pass through one function that checks the service flag, opens an activity
 * scope, starts the layer and runs the panel. Non-modal requests are queued to the main thread and
 * report through a callback. Both kinds raise the open count, but only modal ones touch the modal
 * count, which drives the activity callback. The counters, the default parent and the service flag
 * are atomics, since several threads use them.
 */
#include "core/file_dialogs/file_dialogs.h"

#include <atomic>
#include <utility>

#include "core/file_dialogs/nfd_layer.h"
#include "core/log/logger.h"
#include "core/strings/string_utils.h"
#include "core/threads/main_thread.h"

namespace kavo::core {
namespace {

std::function<void(bool)> g_modal_activity_callback;
// Set by the shell on the main thread, read by dialogs on any thread.
std::atomic<void*> g_default_parent_handle{nullptr};
std::atomic<int32_t> g_dialog_open_count{0};
std::atomic<int32_t> g_modal_dialog_count{0};
// Stored from a signal handler too.
std::atomic<bool> g_dialog_service_open{true};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may only touch a lock-free atomic");
// A thread already waiting inside a modal dialog; a dialog asked for on it is refused.
thread_local bool g_in_windows_dialog_wait = false;

// Counts one modal dialog for as long as it lives. The modal count decides who calls the callback:
// with two overlapping guards the first finds 0 and reports true, the second finds 1 and stays
// silent; on the way out the first to go finds 2 and the last finds 1 and reports false.
class dialog_activity_guard {
 public:
  dialog_activity_guard() {
    ++g_dialog_open_count;
    if (g_modal_dialog_count.fetch_add(1) == 0 && g_modal_activity_callback) g_modal_activity_callback(true);
  }
  ~dialog_activity_guard() {
    // Lowered before the callback runs, so is_any_dialog_open no longer counts this dialog when
    // the callback sees false.
    --g_dialog_open_count;
    if (g_modal_dialog_count.fetch_sub(1) == 1 && g_modal_activity_callback) g_modal_activity_callback(false);
  }
  // A copy would lower both counts a second time on destruction.
  dialog_activity_guard(const dialog_activity_guard&) = delete;
  dialog_activity_guard& operator=(const dialog_activity_guard&) = delete;
};

enum class dialog_kind { open, save, folder };

// Pairs NFD_Init with NFD_Quit on every way out.
class native_layer_session {
 public:
  native_layer_session() : ready_(NFD_Init() == NFD_OKAY) {}
  ~native_layer_session() {
    // Quit answers only an Init that succeeded.
    if (ready_) NFD_Quit();
  }
  native_layer_session(const native_layer_session&) = delete;
  native_layer_session& operator=(const native_layer_session&) = delete;
  bool ready() const { return ready_; }

 private:
  bool ready_;
};

// Builds the argument struct for the kind of dialog and runs it to its end. The structs only
// borrow the pointers of `filter` and `start`, which is enough because the native call returns
// before they go. `chosen` is written only on NFD_OKAY.
nfd_result run_native_dialog(dialog_kind kind, const fbstring& filter, const fbstring& start, void* parent,
                             fbstring& chosen) {
  // The whole list is one filter entry, so "cube,icc" is both its label and its extensions.
  const dialog_filter filter_entry{filter.c_str(), filter.c_str()};
  const dialog_filter* filters = filter.empty() ? nullptr : &filter_entry;
  const uint32_t filter_count = filter.empty() ? 0 : 1;
  const nfd_char* start_folder = start.empty() ? nullptr : start.c_str();
  const dialog_owner owner{parent != nullptr ? DIALOG_OWNER_WINDOW : DIALOG_OWNER_NONE, parent};

  nfd_char* path = nullptr;
  nfd_result result = NFD_ERROR;
  switch (kind) {
    case dialog_kind::open: {
      const open_dialog_args args{filters, filter_count, start_folder, owner};
      result = NFD_OpenDialogU8_With_Impl(1, &path, &args);
      break;
    }
    case dialog_kind::save: {
      const save_dialog_args args{filters, filter_count, start_folder, nullptr, owner};
      result = NFD_SaveDialogU8_With_Impl(1, &path, &args);
      break;
    }
    case dialog_kind::folder: {
      const folder_dialog_args args{start_folder, owner};
      result = NFD_PickFolderU8_With_Impl(1, &path, &args);
      break;
    }
  }
  // The buffer belongs to the caller whatever the result, so it is freed even when its text is not
  // used.
  if (path != nullptr) {
    if (result == NFD_OKAY) chosen = path;
    NFD_FreePathU8(path);
  }
  // An OK without a path must not reach the callers, which would hand on an empty path as the
  // user's choice.
  if (result == NFD_OKAY && path == nullptr) result = NFD_ERROR;
  return result;
}

const char* kind_name(dialog_kind kind) {
  switch (kind) {
    case dialog_kind::save:
      return "save";
    case dialog_kind::folder:
      return "folder";
    case dialog_kind::open:
      break;
  }
  return "open";
}

void log_refused(dialog_kind kind) {
  log()->warn("file_dialogs: the {} dialog is refused: no main loop serves dialogs", kind_name(kind));
}

// The dialog-activity scope around the native call; the result is handed back after the scope has
// ended, so the callback has seen false by then.
bool modal_dialog(dialog_kind kind, fbstring filter, fbstring start, void* parent, fbstring& chosen) {
  // Refused before the guard exists, so the activity callback hears nothing of such a request.
  if (!g_dialog_service_open.load()) {
    log_refused(kind);
    return false;
  }
  // This value stands when a nested request skips the native call, so that request ends as if
  // cancelled.
  nfd_result result = NFD_CANCEL;
  {
    dialog_activity_guard activity;
    // The guard above already counts a nested request, but the layer is neither initialised nor
    // asked.
    if (!g_in_windows_dialog_wait) {
      native_layer_session layer;
      result = layer.ready() ? run_native_dialog(kind, filter, start, parent, chosen) : NFD_ERROR;
    }
  }
  // The service ended while the request waited for the main thread (refused there) or while its dialog
  // was up (cancelled).
  if (result != NFD_OKAY && !g_dialog_service_open.load()) {
    // With the service ended, an error is logged as a refusal and a cancel as a dialog cut short;
    // both return false.
    if (result == NFD_ERROR) {
      log_refused(kind);
    } else {
      log()->info("file_dialogs: the {} dialog is cancelled: the main loop is ending", kind_name(kind));
    }
  }
  return result == NFD_OKAY;
}

void* owner_or_default(void* parent) { return parent != nullptr ? parent : g_default_parent_handle.load(); }

// Extensions compare in ASCII case only: a locale's case rules must not touch the bytes of UTF-8 names.
fbstring ascii_lower(fbstring text) {
  // Bytes outside A to Z stay as they are, so "Look.CUBE" becomes "look.cube" and multi-byte UTF-8
  // letters pass through unchanged.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

void begin_async_file_panel() { ++g_dialog_open_count; }
void end_async_file_panel() { --g_dialog_open_count; }

void show_file_panel_async(bool save, const fbstring& filter, const fbstring& default_path,
                           std::function<void(bool, const fbstring&)> callback, void* parent) {
  // The default parent is read here, at the time of the request, not when the main thread takes
  // it.
  native_panel_request request{save, filter, default_path, owner_or_default(parent)};
  // Counted before queueing, so is_any_dialog_open is already true while the request waits. The
  // count falls only when the layer calls its completion function, which must therefore happen
  // exactly once per panel.
  begin_async_file_panel();
  // `mutable` lets the inner lambda move the callback out instead of copying it, so this task can
  // run only once.
  utils::run_in_main_thread([request = std::move(request), callback = std::move(callback)]() mutable {
    NFDi_ShowPanel(request, [callback = std::move(callback)](bool chosen, const fbstring& path) {
      // The panel stops counting before the callback runs, so a callback that asks
      // is_any_dialog_open does not find its own panel.
      end_async_file_panel();
      if (callback) callback(chosen, chosen ? path : fbstring());
    });
  });
}

}  // namespace kavo::core

namespace kavo::core::file_dialogs {

bool open(const fbstring& filter, fbstring& out_path, const fbstring& default_path, void* parent) {
  // A local string receives the choice, so `out_path` keeps its value when the dialog fails or is
  // cancelled.
  fbstring chosen;
  if (!modal_dialog(dialog_kind::open, filter, default_path, owner_or_default(parent), chosen)) return false;
  out_path = chosen;
  return true;
}

bool save(const fbstring& filter, fbstring& out_path, const fbstring& default_path, void* parent) {
  fbstring chosen;
  if (!modal_dialog(dialog_kind::save, filter, default_path, owner_or_default(parent), chosen)) return false;
  // The result can differ from the name picked: "look" with the filter "cube,icc" comes back as
  // "look.cube".
  out_path = apply_save_extension(chosen, filter);
  return true;
}

bool open_folder(fbstring& path) {
  fbstring chosen;
  // `path` is copied into the call as the start folder and overwritten only after a choice.
  if (!modal_dialog(dialog_kind::folder, {}, path, g_default_parent_handle.load(), chosen)) return false;
  path = chosen;
  return true;
}

void open_async(const fbstring& filter, const fbstring& default_path,
                std::function<void(bool, const fbstring&)> callback, void* parent) {
  show_file_panel_async(false, filter, default_path, std::move(callback), parent);
}

void save_async(const fbstring& filter, const fbstring& default_path,
                std::function<void(bool, const fbstring&)> callback, void* parent) {
  show_file_panel_async(true, filter, default_path, std::move(callback), parent);
}

void set_modal_activity_callback(std::function<void(bool)> callback) {
  g_modal_activity_callback = std::move(callback);
}

void set_default_parent_handle(void* handle) { g_default_parent_handle = handle; }
void* get_default_parent_handle() { return g_default_parent_handle.load(); }

bool is_any_dialog_open() { return g_dialog_open_count.load() > 0; }

void begin_dialog_service() { g_dialog_service_open.store(true); }
// Runs inside a signal handler, so it must stay a single lock-free store: no logging, locking or
// allocation.
void end_dialog_service() { g_dialog_service_open.store(false); }
bool is_dialog_service_open() { return g_dialog_service_open.load(); }

void process_panel_events() { NFDi_ProcessPanelEvents(); }

// With the filter "cube,icc", "/a/Look.ICC" is returned as it is and "/a/look.txt" becomes
// "/a/look.txt.cube".
fbstring apply_save_extension(const fbstring& chosen, const fbstring& filter) {
  fbvector<fbstring> extensions;
  for (const fbstring& extension : string_utils::split(filter, ","))
    if (!extension.empty()) extensions.push_back(extension);
  // An empty filter, or one of commas alone, leaves nothing to append.
  if (extensions.empty()) return chosen;
  const fbstring lower_chosen = ascii_lower(chosen);
  // The dot is part of the comparison, so "/a/mycube" does not pass for a ".cube" file.
  for (const fbstring& extension : extensions)
    if (string_utils::ends_with(lower_chosen, "." + ascii_lower(extension))) return chosen;
  return chosen + "." + extensions.front();
}

}  // namespace kavo::core::file_dialogs

namespace kavo::core::file_dialogs_test_hooks {

void with_modal_activity(const std::function<void()>& func) {
  // Being a local object, the guard also reports the end when `func` throws.
  dialog_activity_guard activity;
  func();
}

// Walks the same guard and flag check as modal_dialog, with the thread marked as already waiting.
// The flag is cleared by a destructor on leaving, so later dialogs on this thread are not refused.
nested_attempt simulate_nested_windows_dialog_attempt() {
  struct wait_flag {
    wait_flag() { g_in_windows_dialog_wait = true; }
    ~wait_flag() { g_in_windows_dialog_wait = false; }
  } flag;
  nested_attempt attempt;
  {
    dialog_activity_guard activity;
    if (!g_in_windows_dialog_wait) {
      native_layer_session layer;
      attempt.initialised = layer.ready();
      attempt.accepted = layer.ready();
    }
  }
  return attempt;
}

}  // namespace kavo::core::file_dialogs_test_hooks
