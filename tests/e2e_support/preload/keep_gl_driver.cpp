// Preloaded into KavoDisplay by the end-to-end fixture in address-sanitizer builds. Mesa unloads its
// DRI driver when the program closes its X display at the end; what the driver still held is then out
// of the leak check's sight, which reports it at exit as a leak of an unknown module. Keeping the
// driver mapped keeps its memory reachable, so the report names only what the program itself lost.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

extern "C" __attribute__((visibility("default"))) int dlclose(void* handle) {
  using close_function = int (*)(void*);
  static const auto next = reinterpret_cast<close_function>(dlsym(RTLD_NEXT, "dlclose"));
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
      std::strstr(map->l_name, "_dri.so") != nullptr)
    return 0;
  return next != nullptr ? next(handle) : -1;
}
