// Calls NFD_Init once in a fresh process and prints what it reported, so a test can see the layer start
// (or refuse) without a GTK that an earlier dialog of the test process already started.
#include <cstdio>

#include "core/file_dialogs/nfd.h"

int main() {
  const nfd_result result = NFD_Init();
  const char* error = NFD_GetError();
  std::printf("result=%d error=%s\n", result, error != nullptr ? error : "");
  return 0;
}
