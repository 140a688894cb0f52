/*
 * Implements the NFD_* entry points and NFDi_ShowPanel on top of one shared layer_state, so a test
 * decides what each single-path dialog returns and when. Those dialogs meet in answer_dialog,
 * which records the arguments, waits while dialogs are held, then takes an answer from the queue.
 * The control functions reach the same state under its mutex from the test's thread. The panel
 * callback is kept outside that mutex, so showing, querying and ending a panel belong on one
 * thread.
 */
#include "tests/core_file_dialogs/scripted_file_dialog.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/file_dialogs/nfd_layer.h"

namespace kavo::test::scripted_dialogs {
namespace {

struct layer_state {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<answer> answers;
  bool hold = false;
  // Calls inside answer_dialog that have not yet passed the hold. Each call undoes its own
  // increment, which is why reset() leaves this count alone.
  int waiting = 0;
  int inits = 0;
  int quits = 0;
  int dialogs = 0;
  std::string start_folder;
  void* owner = nullptr;
  std::function<void(bool, const fbstring&)> panel_done;
};

layer_state& state() {
  static layer_state s;
  return s;
}

nfd_result answer_dialog(nfd_char** out_path, const char* start_folder, const dialog_owner& owner) {
  auto& s = state();
  std::unique_lock lock(s.lock);
  ++s.dialogs;
  // A std::string must not be built from a null pointer, so a missing folder is recorded as empty.
  s.start_folder = start_folder != nullptr ? start_folder : "";
  s.owner = owner.kind == DIALOG_OWNER_WINDOW ? owner.window : nullptr;
  ++s.waiting;
  s.changed.notify_all();
  // Waiting gives up the mutex, so more dialogs can enter and the test can read the counters
  // meanwhile. The predicate is checked before sleeping: with hold false the call goes straight
  // on.
  s.changed.wait(lock, [&] { return !s.hold; });
  --s.waiting;
  answer next;
  // The answer is taken after the wait, so overlapping dialogs get answers in the order they leave
  // it, which need not be the order they opened.
  if (!s.answers.empty()) {
    next = s.answers.front();
    s.answers.pop_front();
  }
  lock.unlock();
  *out_path = next.result == NFD_OKAY ? NFDi_CopyPath(next.path) : nullptr;
  return next.result;
}

}  // namespace

void reset() {
  auto& s = state();
  std::lock_guard lock(s.lock);
  s.answers.clear();
  s.hold = false;
  s.inits = s.quits = s.dialogs = 0;
  s.start_folder.clear();
  s.owner = nullptr;
  s.panel_done = nullptr;
}

void script(answer next) {
  std::lock_guard lock(state().lock);
  state().answers.push_back(std::move(next));
}

// Changes the flag without waking anyone; release_dialogs is the call that lets sleeping dialogs
// go.
void hold_dialogs(bool hold) {
  std::lock_guard lock(state().lock);
  state().hold = hold;
}

void release_dialogs() {
  {
    std::lock_guard lock(state().lock);
    state().hold = false;
  }
  state().changed.notify_all();
}

int dialogs_waiting() {
  std::lock_guard lock(state().lock);
  return state().waiting;
}

int init_calls() {
  std::lock_guard lock(state().lock);
  return state().inits;
}

int quit_calls() {
  std::lock_guard lock(state().lock);
  return state().quits;
}

int dialog_calls() {
  std::lock_guard lock(state().lock);
  return state().dialogs;
}

std::string last_start_folder() {
  std::lock_guard lock(state().lock);
  return state().start_folder;
}

void* last_owner() {
  std::lock_guard lock(state().lock);
  return state().owner;
}

bool panel_open() { return static_cast<bool>(state().panel_done); }

void end_panel(bool chosen, const fbstring& path) {
  // The callback leaves the shared state before it runs, so it may show another panel without that
  // one being cleared afterwards.
  auto done = std::move(state().panel_done);
  state().panel_done = nullptr;
  if (done) done(chosen, path);
}

}  // namespace kavo::test::scripted_dialogs

using namespace kavo::test::scripted_dialogs;

extern "C" {

nfd_result NFD_Init(void) {
  std::lock_guard lock(state().lock);
  ++state().inits;
  return NFD_OKAY;
}

void NFD_Quit(void) {
  std::lock_guard lock(state().lock);
  ++state().quits;
}

nfd_result NFD_OpenDialogU8_With_Impl(uint32_t, nfd_char** out_path, const open_dialog_args* args) {
  return answer_dialog(out_path, args->start_folder, args->owner);
}

nfd_result NFD_SaveDialogU8_With_Impl(uint32_t, nfd_char** out_path, const save_dialog_args* args) {
  return answer_dialog(out_path, args->start_folder, args->owner);
}

nfd_result NFD_PickFolderU8_With_Impl(uint32_t, nfd_char** out_path, const folder_dialog_args* args) {
  return answer_dialog(out_path, args->start_folder, args->owner);
}

// Bypasses answer_dialog: it uses up no scripted answer and does not raise dialog_calls().
nfd_result NFD_OpenDialogMultipleU8_With_Impl(uint32_t, const nfd_path_set** out_paths, const open_dialog_args*) {
  *out_paths = NFDi_NewPathSet({"/a.cube", "/b.icc"});
  return NFD_OKAY;
}

nfd_result NFD_PickFolderMultipleU8_With_Impl(uint32_t, const nfd_path_set** out_paths, const folder_dialog_args*) {
  *out_paths = nullptr;
  return NFD_CANCEL;
}

}  // extern "C"

namespace kavo::core {

void NFDi_ShowPanel(const native_panel_request&, std::function<void(bool, const fbstring&)> done) {
  // A second request replaces a callback still pending, which is then not called.
  state().panel_done = std::move(done);
}

void NFDi_ProcessPanelEvents() {}

}  // namespace kavo::core
