// The main window's picture the right way up: a painter in the render slot draws four quadrants into
// the drawable; a screenshot of a chosen frame hands over a texture of the drawable's size and format
// with the top quadrants in row 0, and the X server shows the window with the same picture upright.
// The screenshot texture records its frame as its writer, so a reader on another context (a queued
// download) waits for that frame's work.
#include <gtest/gtest.h>

#include <epoxy/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "color/icc/icc_reader.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/backends/gl_command_buffer.h"
#include "system/gpu/render_system.h"
#include "system/memory/memory_pool.h"
#include "system/resources/resource_system.h"
#include "system/system_init.h"
#include "system/transfers/texture_downloader.h"
#include "tests/app_x11/shell_test_app.h"
#include "tests/support/prerequisite.h"

namespace {

constexpr int window_width = 320;
constexpr int window_height = 180;

// What one screenshot callback delivered. The pixels are copied while the callback runs, so the
// checks after the run need no GL context; the texture is kept only to be compared with the other
// one.
struct screenshot_seen {
  uint64_t frame = 0;
  kavo::system::texture texture;
  kavo::system::texture_desc desc;
  std::vector<uint8_t> bgra;  // read back in the callback, on the main thread
};

// Needs a current GL context. It reads mip level 0 as four bytes per pixel without padding, 320 *
// 180 * 4 = 230400 bytes for this window, and passes the buffer size so that GL cannot write past
// its end.
std::vector<uint8_t> read_back(kavo::system::texture texture, const kavo::system::texture_desc& desc) {
  std::vector<uint8_t> bgra(static_cast<size_t>(desc.width) * desc.height * 4);
  const uint32_t name = kavo::system::resource_system::ptr->get_texture_handle(texture);
  glGetTextureImage(name, 0, GL_BGRA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(bgra.size()), bgra.data());
  return bgra;
}

// The row stride is window_width, so the buffer must be exactly that wide and hold (x, y). Point
// (20, 20) starts at byte (20 * 320 + 20) * 4 = 25680. The bytes there are blue, green, red; the
// result is 0xRRGGBB, the layout the window's pixels are compared in.
uint32_t rgb_at(const std::vector<uint8_t>& bgra, int x, int y) {
  const uint8_t* p = &bgra[(static_cast<size_t>(y) * window_width + x) * 4];
  return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// Probe points inside each quadrant, away from the edges.
const std::pair<int, int> probes[] = {
    {20, 20}, {window_width - 20, 20}, {20, window_height - 20}, {window_width - 20, window_height - 20}};

// Reads the window's content back from the X server over a connection of its own, and answers true
// only if all four probes match. No connection or no image counts as false.
bool window_shows_quadrants(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XImage* image = XGetImage(display, window, 0, 0, window_width, window_height, AllPlanes, ZPixmap);
  bool all = image != nullptr;
  for (const auto& [x, y] : probes) {
    if (image != nullptr) {
      // The mask drops whatever the server keeps above the 24 colour bits.
      all = all && (XGetPixel(image, x, y) & 0xFFFFFF) == kavo::test::quadrant_colour(x, y, window_width, window_height);
    }
  }
  if (image != nullptr) XDestroyImage(image);
  XCloseDisplay(display);
  return all;
}

TEST(upright_picture, screenshot_and_window_show_the_top_quadrants_at_the_top) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kavo::shell::window_ui_hooks hooks;
  hooks.render = kavo::test::paint_quadrants;
  kavo::test::shell_run_scope scope(hooks);
  kavo::test::scripted_app app;
  std::vector<screenshot_seen> screenshots;
  bool window_upright = false;
  app.on_draw = [&](kavo::test::scripted_app& a) {
    auto& renderer = *kavo::system::render_system::ptr;
    if (a.draws == 1) {
      renderer.screenshot_callback = [&](kavo::system::texture texture, uint64_t frame) {
        screenshot_seen seen;
        seen.frame = frame;
        seen.texture = texture;
        kavo::system::resource_system::ptr->get_texture_desc(texture, seen.desc);
        seen.bgra = read_back(texture, seen.desc);
        screenshots.push_back(std::move(seen));
      };
    }
    // Two screenshots, of frames 10 and 12, while the window keeps drawing.
    if (a.draws == 10 || a.draws == 12) renderer.screenshot_frame = kavo::shell::g_shell.frame.g_current_frame;
    // Begins at draw 21, after both requests; until the picture matches, each draw looks again,
    // and a match is kept.
    if (a.draws > 20 && !window_upright)
      window_upright = window_shows_quadrants(kavo::shell::g_shell.main_thread.g_main_wnd_ref.window);
    // The run ends once both results are in. The limit of 200 draws turns a missing screenshot
    // into a failed check instead of an endless run.
    if (a.draws > 200 || (window_upright && screenshots.size() == 2)) a.quit();
  };
  kavo::app::run(app, kavo::test::small_window("upright", window_width, window_height));

  EXPECT_TRUE(window_upright) << "red top left, green top right, blue bottom left, white bottom right in the window";
  ASSERT_EQ(screenshots.size(), 2u);
  // The requests stored the current frame number at draws 10 and 12, so frame numbers must run in
  // step with the draw count.
  EXPECT_EQ(screenshots[0].frame, 10u);
  EXPECT_EQ(screenshots[1].frame, 12u);
  EXPECT_NE(screenshots[0].texture, screenshots[1].texture) << "two requests alternate between two textures";
  for (const screenshot_seen& seen : screenshots) {
    SCOPED_TRACE(seen.frame);
    EXPECT_EQ(seen.desc.width, window_width);
    EXPECT_EQ(seen.desc.height, window_height);
    EXPECT_EQ(seen.desc.pixel_format, kavo::system::texture::BGRA8);
    for (const auto& [x, y] : probes)
      EXPECT_EQ(rgb_at(seen.bgra, x, y), kavo::test::quadrant_colour(x, y, window_width, window_height)) << x << "," << y;
  }
}

TEST(upright_picture, a_screenshot_names_its_frame_as_writer_and_a_queued_download_of_it_reads_it_upright) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kavo::shell::window_ui_hooks hooks;
  hooks.render = kavo::test::paint_quadrants;
  kavo::test::shell_run_scope scope(hooks);
  kavo::test::scripted_app app;
  // Taken from the command buffer in the draw that asks for the screenshot, and compared by
  // pointer: the texture must name this very sync point, not an equal one.
  std::shared_ptr<kavo::system::gpu_sync_point> frame_point;
  bool writer_is_the_frame = false;
  bool download_queued = false;
  bool downloaded = false;
  std::vector<uint8_t> bgra;
  app.on_draw = [&](kavo::test::scripted_app& a) {
    auto& renderer = *kavo::system::render_system::ptr;
    if (a.draws == 1) {
      // Has to run before the callback can queue a download; the request follows only at draw 5.
      kavo::system::init_deferred();  // the downloader, as the display application starts it
      renderer.screenshot_callback = [&](kavo::system::texture texture, uint64_t) {
        const kavo::system::texture_data* slot = kavo::system::resource_system::ptr->resolve(texture);
        // The null check on the writer keeps two null pointers from counting as a match.
        writer_is_the_frame = slot != nullptr && slot->writer != nullptr && slot->writer == frame_point;
        // Read on the downloader's context, delivered on the main thread.
        kavo::system::texture_transfers::texture_download_desc request;
        request.texture = texture;
        request.main_thread = true;
        request.callback = [&](const kavo::system::texture_transfers::texture_download_result& result) {
          // The pixels are copied out first, because the block then goes back to the pool. Without
          // data the copy is skipped and the resized vector holds only zeros.
          bgra.resize(result.size);
          if (result.data != nullptr) std::memcpy(bgra.data(), result.data, result.size);
          kavo::system::memory_pool::ptr->give_back({result.data, result.size});
          downloaded = true;
        };
        download_queued = kavo::system::texture_transfers::download(std::move(request));
      };
    }
    if (a.draws == 5) {
      renderer.screenshot_frame = kavo::shell::g_shell.frame.g_current_frame;
      frame_point = renderer.command_buffer.load()->sync_point;
    }
    // The download may finish some draws after its request, so the loop keeps drawing until the
    // callback has run, and gives up after 300 draws.
    if (a.draws > 300 || downloaded) a.quit();
  };
  kavo::app::run(app, kavo::test::small_window("screenshot writer", window_width, window_height));

  EXPECT_TRUE(writer_is_the_frame) << "the screenshot texture does not name the frame that wrote it";
  ASSERT_TRUE(download_queued);
  ASSERT_TRUE(downloaded);
  ASSERT_EQ(bgra.size(), static_cast<size_t>(window_width) * window_height * 4);
  for (const auto& [x, y] : probes)
    EXPECT_EQ(rgb_at(bgra, x, y), kavo::test::quadrant_colour(x, y, window_width, window_height)) << x << "," << y;
}

}  // namespace
