// The display application's process entry. Arguments are read by the shell (/proc/self/cmdline).
#include "KavoDisplay/app_linux.h"
#include "KavoDisplay/main_entry.h"

int main() {
  kd::a_linux app;
  app.target_fps = 0;
  return kd::main_entry(app);
}
