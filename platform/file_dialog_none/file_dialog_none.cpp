// The file-dialog layer of processes that show no dialogs: each one ends at once as an error, so a caller
// sees false and goes on.
#include "core/file_dialogs/nfd_layer.h"

namespace {

constexpr const char* refusal = "File dialogs are not available in this process.";

nfd_result refuse() {
  NFDi_SetError(refusal);
  return NFD_ERROR;
}

}  // namespace

extern "C" {

nfd_result NFD_Init(void) { return refuse(); }
void NFD_Quit(void) {}

nfd_result NFD_OpenDialogU8_With_Impl(uint32_t, nfd_char** out_path, const open_dialog_args*) {
  *out_path = nullptr;
  return refuse();
}
nfd_result NFD_OpenDialogMultipleU8_With_Impl(uint32_t, const nfd_path_set** out_paths, const open_dialog_args*) {
  *out_paths = nullptr;
  return refuse();
}
nfd_result NFD_SaveDialogU8_With_Impl(uint32_t, nfd_char** out_path, const save_dialog_args*) {
  *out_path = nullptr;
  return refuse();
}
nfd_result NFD_PickFolderU8_With_Impl(uint32_t, nfd_char** out_path, const folder_dialog_args*) {
  *out_path = nullptr;
  return refuse();
}
nfd_result NFD_PickFolderMultipleU8_With_Impl(uint32_t, const nfd_path_set** out_paths, const folder_dialog_args*) {
  *out_paths = nullptr;
  return refuse();
}

}  // extern "C"

namespace kavo::core {

void NFDi_ShowPanel(const native_panel_request&, std::function<void(bool, const fbstring&)> done) {
  if (done) done(false, {});
}

void NFDi_ProcessPanelEvents() {}

}  // namespace kavo::core
