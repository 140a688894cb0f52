#pragma once
// The native file-dialog layer: one modal panel per call, always shown on the main thread (a call from
// another thread waits there for it). Paths are UTF-8; a returned path is malloc'ed and the caller frees
// it with NFD_FreePathU8. The `N` forms are the `U8` forms on this platform.
//
// The core's file dialogs call this interface; the program links the layer that implements it:
// platform/file_dialog (GTK), platform/file_dialog_none (refuses every dialog, for the plug-in), or a
// test's scripted provider. core/file_dialogs/CMakeLists.txt names how a program picks one.
#include <cstddef>
#include <cstdint>

extern "C" {

typedef int32_t nfd_result;
enum : int32_t { NFD_ERROR = 0, NFD_OKAY = 1, NFD_CANCEL = 2 };

typedef char nfd_char;

struct dialog_filter {
  const nfd_char* label;       // the filter's name where a panel shows one
  const nfd_char* extensions;  // comma-separated, without dots: "cube,icc"
};

enum : uintptr_t { DIALOG_OWNER_NONE = 0, DIALOG_OWNER_WINDOW = 2 };

struct dialog_owner {
  uintptr_t kind;  // DIALOG_OWNER_NONE or DIALOG_OWNER_WINDOW
  void* window;    // the shell's opaque window handle (kavo::color::x11_window_ref)
};

struct open_dialog_args {
  const dialog_filter* filters;  // may be null
  uint32_t filter_count;
  const nfd_char* start_folder;  // may be null
  dialog_owner owner;
};

struct save_dialog_args {
  const dialog_filter* filters;
  uint32_t filter_count;
  const nfd_char* start_folder;
  const nfd_char* start_name;  // may be null
  dialog_owner owner;
};

struct folder_dialog_args {
  const nfd_char* start_folder;
  dialog_owner owner;
};

// The chosen paths of a multiple-selection panel, and a cursor over them.
struct nfd_path_set;
struct nfd_path_set_enum {
  const nfd_path_set* set;
  size_t next;
};

nfd_result NFD_Init(void);
void NFD_Quit(void);

nfd_result NFD_OpenDialogU8_With_Impl(uint32_t version, nfd_char** out_path, const open_dialog_args* args);
nfd_result NFD_OpenDialogU8(nfd_char** out_path, const dialog_filter* filters, uint32_t filter_count,
                            const nfd_char* start_folder);
nfd_result NFD_OpenDialogN_With_Impl(uint32_t version, nfd_char** out_path, const open_dialog_args* args);
nfd_result NFD_OpenDialogN(nfd_char** out_path, const dialog_filter* filters, uint32_t filter_count,
                           const nfd_char* start_folder);

nfd_result NFD_OpenDialogMultipleU8_With_Impl(uint32_t version, const nfd_path_set** out_paths,
                                              const open_dialog_args* args);
nfd_result NFD_OpenDialogMultipleU8(const nfd_path_set** out_paths, const dialog_filter* filters,
                                    uint32_t filter_count, const nfd_char* start_folder);
nfd_result NFD_OpenDialogMultipleN_With_Impl(uint32_t version, const nfd_path_set** out_paths,
                                             const open_dialog_args* args);
nfd_result NFD_OpenDialogMultipleN(const nfd_path_set** out_paths, const dialog_filter* filters,
                                   uint32_t filter_count, const nfd_char* start_folder);

nfd_result NFD_SaveDialogU8_With_Impl(uint32_t version, nfd_char** out_path, const save_dialog_args* args);
nfd_result NFD_SaveDialogU8(nfd_char** out_path, const dialog_filter* filters, uint32_t filter_count,
                            const nfd_char* start_folder, const nfd_char* start_name);
nfd_result NFD_SaveDialogN_With_Impl(uint32_t version, nfd_char** out_path, const save_dialog_args* args);
nfd_result NFD_SaveDialogN(nfd_char** out_path, const dialog_filter* filters, uint32_t filter_count,
                           const nfd_char* start_folder, const nfd_char* start_name);

nfd_result NFD_PickFolderU8_With_Impl(uint32_t version, nfd_char** out_path, const folder_dialog_args* args);
nfd_result NFD_PickFolderU8(nfd_char** out_path, const nfd_char* start_folder);
nfd_result NFD_PickFolderN_With_Impl(uint32_t version, nfd_char** out_path, const folder_dialog_args* args);
nfd_result NFD_PickFolderN(nfd_char** out_path, const nfd_char* start_folder);

nfd_result NFD_PickFolderMultipleU8_With_Impl(uint32_t version, const nfd_path_set** out_paths,
                                              const folder_dialog_args* args);
nfd_result NFD_PickFolderMultipleU8(const nfd_path_set** out_paths, const nfd_char* start_folder);
nfd_result NFD_PickFolderMultipleN_With_Impl(uint32_t version, const nfd_path_set** out_paths,
                                             const folder_dialog_args* args);
nfd_result NFD_PickFolderMultipleN(const nfd_path_set** out_paths, const nfd_char* start_folder);

void NFD_FreePathU8(nfd_char* path);
void NFD_FreePathN(nfd_char* path);

// The text of the last error, or null; only NFD_ClearError clears it.
const char* NFD_GetError(void);
void NFD_ClearError(void);

nfd_result NFD_PathSet_GetCount(const nfd_path_set* set, size_t* count);
nfd_result NFD_PathSet_GetPathU8(const nfd_path_set* set, size_t index, nfd_char** out_path);
nfd_result NFD_PathSet_GetPathN(const nfd_path_set* set, size_t index, nfd_char** out_path);
void NFD_PathSet_FreePathU8(const nfd_char* path);
void NFD_PathSet_FreePathN(const nfd_char* path);
void NFD_PathSet_Free(const nfd_path_set* set);
nfd_result NFD_PathSet_GetEnum(const nfd_path_set* set, nfd_path_set_enum* out_enum);
void NFD_PathSet_FreeEnum(nfd_path_set_enum* path_enum);
// The next path, or null after the last one; OK in both cases.
nfd_result NFD_PathSet_EnumNextU8(nfd_path_set_enum* path_enum, nfd_char** out_path);
nfd_result NFD_PathSet_EnumNextN(nfd_path_set_enum* path_enum, nfd_char** out_path);

}  // extern "C"
