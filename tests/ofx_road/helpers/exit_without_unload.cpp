// A host that loads the plug-in, renders a few frames in the publishing host and leaves with exit():
// no destroy, no unload, no dlclose. Its exit status is the test's verdict.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "OFX/api/ofx_image_effect.h"
#include "tests/ofx_fixture/frame_patterns.h"
#include "tests/ofx_fixture/plugin_fixture.h"

namespace {
// What the host still holds at exit: reachable, so the leak checker does not count it.
struct held_at_exit {
  kavo::ofx_host::host* host = nullptr;
  kavo::ofx_host::instance* effect = nullptr;
  kavo::ofx_host::host_image* source = nullptr;
  kavo::ofx_host::host_image* output = nullptr;
} g_held;
}  // namespace

int main() {
  using namespace kavo;
  auto* host = g_held.host = new ofx_host::host(test::settings_for(test::publishing_host));
  const std::string failure = test::open_and_describe(*host);
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }
  std::unique_ptr<ofx_host::instance> effect = host->create_instance(kOfxImageEffectContextFilter);
  if (!effect) return 1;
  auto* source = g_held.source =
      new ofx_host::host_image(ofx_host::image_layout{kOfxBitDepthFloat, kOfxImageComponentRGBA, 0, 0, 640, 360});
  auto* output = g_held.output = new ofx_host::host_image(source->layout());
  for (int i = 0; i < 5; ++i) {
    test::fill_pattern(*source, i);
    ofx_host::render_request request;
    request.time = i;
    request.source = source;
    request.output = output;
    if (effect->render(request) != kOfxStatOK) return 1;
  }
  std::printf("rendered 5 frames\n");
  std::fflush(stdout);
  g_held.effect = effect.release();  // the host leaves everything as it is
  std::exit(0);
}
