#include "core/modules/dynamic_module.h"

#include <dlfcn.h>

#include "core/log/logger.h"

namespace kavo::core {

void* load_module(const char* path, bool* flag) {
  if (flag != nullptr) *flag = false;
  void* handle = dlopen(path, RTLD_LAZY);
  if (handle == nullptr) {
    const char* error = dlerror();
    log()->error("load_module: {}", error ? error : "unknown error");
  }
  return handle;
}

void* get_proc_addr(void* handle, const char* name) {
  if (name == nullptr) return nullptr;
  return dlsym(handle, name);
}

int unload_module(void* handle) {
  // dlclose of a null handle is undefined; a caller that kept a failed load's result ends up here.
  if (handle == nullptr) return -1;
  return dlclose(handle);
}

}  // namespace kavo::core
