// The parts of the native file-dialog layer that are the same for every layer: the plain and `N`
// forms, path buffers, path sets and the error text.
#include <cstdlib>
#include <cstring>

#include "core/file_dialogs/nfd_layer.h"

// Carries the shared half of the dialog layer, which forwards calls and manages memory but shows
// no panel itself. An `N` call goes to its `U8` twin, and a plain call packs its arguments into a
// struct without an owner and enters the layer's `_With_Impl` function with version 1. Results
// come back as malloc'ed paths or as a path set, a heap object whose strings are copied out one at
// a time, by index or through a cursor. The last error is one shared pointer that stays until it
// is cleared or replaced.
struct nfd_path_set {
  kavo::fbvector<kavo::fbstring> paths;
};

namespace {

// Written on the main thread by the layer's dialogs; one of the layer's constant texts or null.
const char* g_errorstr = nullptr;

// The plain forms have no parameter for a window, so their dialogs go out with this owner.
dialog_owner no_owner() { return {DIALOG_OWNER_NONE, nullptr}; }

}  // namespace

// Keeps the pointer, not a copy of the text, so the text must outlive every later NFD_GetError.
void NFDi_SetError(const char* text) { g_errorstr = text; }

// Allocates with malloc because the matching free functions call std::free; memory from `new`
// would not fit them.
nfd_char* NFDi_CopyPath(const kavo::fbstring& path) {
  auto* copy = static_cast<nfd_char*>(std::malloc(path.size() + 1));
  if (copy == nullptr) {
    NFDi_SetError("NFDi_Malloc failed.");
    return nullptr;
  }
  // The extra byte takes the terminating zero along: "/a/b" has 4 characters and fills 5 bytes.
  std::memcpy(copy, path.c_str(), path.size() + 1);
  return copy;
}

// Made with `new`, so it must go back through NFD_PathSet_Free, which deletes it, and not through
// the path functions, which call std::free.
const nfd_path_set* NFDi_NewPathSet(kavo::fbvector<kavo::fbstring> paths) {
  return new nfd_path_set{std::move(paths)};
}

extern "C" {

// The argument struct lives on this stack frame and holds the caller's pointers, so the layer may
// use it only until the call returns.
nfd_result NFD_OpenDialogU8(nfd_char** out_path, const dialog_filter* filters, uint32_t filter_count,
                            const nfd_char* start_folder) {
  const open_dialog_args args{filters, filter_count, start_folder, no_owner()};
  return NFD_OpenDialogU8_With_Impl(1, out_path, &args);
}
// The `N` forms can pass everything on unchanged because both forms share the nfd_char type, so no
// text is converted.
nfd_result NFD_OpenDialogN_With_Impl(uint32_t version, nfd_char** out_path, const open_dialog_args* args) {
  return NFD_OpenDialogU8_With_Impl(version, out_path, args);
}
nfd_result NFD_OpenDialogN(nfd_char** out_path, const dialog_filter* filters, uint32_t filter_count,
                           const nfd_char* start_folder) {
  return NFD_OpenDialogU8(out_path, filters, filter_count, start_folder);
}

nfd_result NFD_OpenDialogMultipleU8(const nfd_path_set** out_paths, const dialog_filter* filters,
                                    uint32_t filter_count, const nfd_char* start_folder) {
  const open_dialog_args args{filters, filter_count, start_folder, no_owner()};
  return NFD_OpenDialogMultipleU8_With_Impl(1, out_paths, &args);
}
nfd_result NFD_OpenDialogMultipleN_With_Impl(uint32_t version, const nfd_path_set** out_paths,
                                             const open_dialog_args* args) {
  return NFD_OpenDialogMultipleU8_With_Impl(version, out_paths, args);
}
nfd_result NFD_OpenDialogMultipleN(const nfd_path_set** out_paths, const dialog_filter* filters,
                                   uint32_t filter_count, const nfd_char* start_folder) {
  return NFD_OpenDialogMultipleU8(out_paths, filters, filter_count, start_folder);
}

// Unlike the open form, this one also carries a suggested file name, which may be null.
nfd_result NFD_SaveDialogU8(nfd_char** out_path, const dialog_filter* filters, uint32_t filter_count,
                            const nfd_char* start_folder, const nfd_char* start_name) {
  const save_dialog_args args{filters, filter_count, start_folder, start_name, no_owner()};
  return NFD_SaveDialogU8_With_Impl(1, out_path, &args);
}
nfd_result NFD_SaveDialogN_With_Impl(uint32_t version, nfd_char** out_path, const save_dialog_args* args) {
  return NFD_SaveDialogU8_With_Impl(version, out_path, args);
}
nfd_result NFD_SaveDialogN(nfd_char** out_path, const dialog_filter* filters, uint32_t filter_count,
                           const nfd_char* start_folder, const nfd_char* start_name) {
  return NFD_SaveDialogU8(out_path, filters, filter_count, start_folder, start_name);
}

nfd_result NFD_PickFolderU8(nfd_char** out_path, const nfd_char* start_folder) {
  const folder_dialog_args args{start_folder, no_owner()};
  return NFD_PickFolderU8_With_Impl(1, out_path, &args);
}
nfd_result NFD_PickFolderN_With_Impl(uint32_t version, nfd_char** out_path, const folder_dialog_args* args) {
  return NFD_PickFolderU8_With_Impl(version, out_path, args);
}
nfd_result NFD_PickFolderN(nfd_char** out_path, const nfd_char* start_folder) {
  return NFD_PickFolderU8(out_path, start_folder);
}

nfd_result NFD_PickFolderMultipleU8(const nfd_path_set** out_paths, const nfd_char* start_folder) {
  const folder_dialog_args args{start_folder, no_owner()};
  return NFD_PickFolderMultipleU8_With_Impl(1, out_paths, &args);
}
nfd_result NFD_PickFolderMultipleN_With_Impl(uint32_t version, const nfd_path_set** out_paths,
                                             const folder_dialog_args* args) {
  return NFD_PickFolderMultipleU8_With_Impl(version, out_paths, args);
}
nfd_result NFD_PickFolderMultipleN(const nfd_path_set** out_paths, const nfd_char* start_folder) {
  return NFD_PickFolderMultipleU8(out_paths, start_folder);
}

// Null is fine here, as std::free ignores it.
void NFD_FreePathU8(nfd_char* path) { std::free(path); }
void NFD_FreePathN(nfd_char* path) { std::free(path); }

// Reading does not clear the text, so it may stem from an earlier call; the result code tells
// whether the latest one failed.
const char* NFD_GetError(void) { return g_errorstr; }
void NFD_ClearError(void) { g_errorstr = nullptr; }

// A null set counts as empty and still reports OK; `count` itself must not be null.
nfd_result NFD_PathSet_GetCount(const nfd_path_set* set, size_t* count) {
  *count = set != nullptr ? set->paths.size() : 0;
  return NFD_OKAY;
}

// Each call hands out a fresh copy, which the caller frees apart from the set and may keep after
// the set is gone.
nfd_result NFD_PathSet_GetPathU8(const nfd_path_set* set, size_t index, nfd_char** out_path) {
  *out_path = nullptr;
  // Valid indexes run from 0 to the count less 1; with 3 paths, index 3 is an error and the output
  // stays null.
  if (set == nullptr || index >= set->paths.size()) return NFD_ERROR;
  *out_path = NFDi_CopyPath(set->paths[index]);
  return *out_path != nullptr ? NFD_OKAY : NFD_ERROR;
}
nfd_result NFD_PathSet_GetPathN(const nfd_path_set* set, size_t index, nfd_char** out_path) {
  return NFD_PathSet_GetPathU8(set, index, out_path);
}

// The cast only drops the const of the parameter; the buffer came from malloc in NFDi_CopyPath.
void NFD_PathSet_FreePathU8(const nfd_char* path) { std::free(const_cast<nfd_char*>(path)); }
void NFD_PathSet_FreePathN(const nfd_char* path) { std::free(const_cast<nfd_char*>(path)); }
// Frees the set with its own strings; copies already handed out stay valid, but a cursor over the
// set does not.
void NFD_PathSet_Free(const nfd_path_set* set) { delete set; }

// The cursor borrows the set and starts at index 0, so the set must live as long as the cursor is
// used.
nfd_result NFD_PathSet_GetEnum(const nfd_path_set* set, nfd_path_set_enum* out_enum) {
  *out_enum = {set, 0};
  return NFD_OKAY;
}
// Releases no memory and leaves the set alone. A cursor reset this way reads as being at its end.
void NFD_PathSet_FreeEnum(nfd_path_set_enum* path_enum) { *path_enum = {nullptr, 0}; }

nfd_result NFD_PathSet_EnumNextU8(nfd_path_set_enum* path_enum, nfd_char** out_path) {
  *out_path = nullptr;
  // The end is not an error: callers stop on a null path with NFD_OKAY. After 2 paths the third
  // call lands here, and so does each later one.
  if (path_enum->set == nullptr || path_enum->next >= path_enum->set->paths.size()) return NFD_OKAY;
  *out_path = NFDi_CopyPath(path_enum->set->paths[path_enum->next++]);
  // A null path with NFD_ERROR means that the copy failed, which keeps it apart from the end of
  // the set. The cursor has moved on by then.
  return *out_path != nullptr ? NFD_OKAY : NFD_ERROR;
}
nfd_result NFD_PathSet_EnumNextN(nfd_path_set_enum* path_enum, nfd_char** out_path) {
  return NFD_PathSet_EnumNextU8(path_enum, out_path);
}

}  // extern "C"
