#pragma once
// Optional libraries loaded at run time (an NDI runtime, GPU helpers).
namespace kavo::core {

// dlopen with lazy binding. `flag`, when given, is set to false. Null on failure, with one error line.
void* load_module(const char* path, bool* flag);
// The address of `name` in the module, or null.
void* get_proc_addr(void* handle, const char* name);
// 0 on success, else non-zero (a null handle is refused with -1).
int unload_module(void* handle);

}  // namespace kavo::core
