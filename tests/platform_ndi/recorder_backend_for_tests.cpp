// Every test in this program talks to the recorder; the other backends are tried by the backend rows,
// each in a probe process of its own. The backend is chosen at the first NDI call, so the choice is
// set before main, while the program still has one thread.
#include <cstdlib>

namespace kavo_ndi_recorder_backend {

const bool recorder_forced = [] { return setenv("KAVO_NDI_BACKEND", "recorder", 1) == 0; }();

}  // namespace kavo_ndi_recorder_backend
