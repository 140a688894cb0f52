// Needs an X server (label x11; scripts/with_xvfb.sh provides one).
// gtest first: Xlib defines None and other short macros that clash with gtest's names.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
// clang-format on

#include <fstream>
#include <iterator>
#include <random>

#include "color/icc/icc_profile.h"
#include "color/icc/icc_reader.h"
#include "tests/support/prerequisite.h"

namespace kavo::color {
namespace {

// Stands in for a colour-management tool: sets or clears the root window's profile property.
class x11_screen : public ::testing::Test {
 protected:
  void SetUp() override {
    display = XOpenDisplay(nullptr);
    KAVO_REQUIRE_X_DISPLAY(display != nullptr);
    root = DefaultRootWindow(display);
    window = XCreateSimpleWindow(display, root, 10, 10, 64, 64, 0, 0, 0);
    atom = XInternAtom(display, "_ICC_PROFILE", False);
    clear_profile();
    ref.display = display;
    ref.window = window;
  }
  void TearDown() override {
    if (display == nullptr) return;
    clear_profile();
    XDestroyWindow(display, window);
    XCloseDisplay(display);
  }
  void set_profile(const fbvector<uint8_t>& bytes) {
    XChangeProperty(display, root, atom, XA_CARDINAL, 8, PropModeReplace, bytes.data(), static_cast<int>(bytes.size()));
    XSync(display, False);
  }
  void clear_profile() {
    XDeleteProperty(display, root, atom);
    XSync(display, False);
  }

  Display* display = nullptr;
  Window root = 0;
  Window window = 0;
  Atom atom = None;
  x11_window_ref ref;
};

fbvector<uint8_t> file_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return fbvector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(x11_screen, profile_on_the_root_window_is_read_back_byte_exactly) {
  const auto adobe = file_bytes("/usr/share/color/icc/colord/AdobeRGB1998.icc");
  ASSERT_FALSE(adobe.empty());
  fbvector<uint8_t> large_random(300000);
  std::mt19937 random(5);
  for (auto& b : large_random) b = static_cast<uint8_t>(random());
  const auto& large = large_random;

  for (const fbvector<uint8_t>* profile : {&large, &adobe}) {  // the shorter second one must not keep the longer's tail
    set_profile(*profile);
    fbvector<uint8_t> bytes(7, 0xee);
    if (profile == &adobe) bytes.assign(large.size(), 0xee);
    ASSERT_TRUE(icc_reader::read_icc(&ref, bytes));
    EXPECT_EQ(bytes, *profile);
  }
  fbvector<uint8_t> bytes;
  ASSERT_TRUE(icc_reader::read_icc(&ref, bytes));
  EXPECT_FALSE(icc_profile::load_from_mem(bytes).empty());

  // Without a connection of the caller's the reader opens its own.
  x11_window_ref own{nullptr, window};
  fbvector<uint8_t> again;
  ASSERT_TRUE(icc_reader::read_icc(&own, again));
  EXPECT_EQ(again, adobe);
}

TEST_F(x11_screen, without_a_profile_or_a_window_nothing_is_read) {
  const fbvector<uint8_t> before{1, 2, 3};
  fbvector<uint8_t> bytes = before;
  EXPECT_FALSE(icc_reader::read_icc(&ref, bytes));
  EXPECT_EQ(bytes, before);

  set_profile(fbvector<uint8_t>{9, 9, 9, 9});
  EXPECT_FALSE(icc_reader::read_icc(nullptr, bytes));
  x11_window_ref stale{display, 0x7ffff0};  // no such window: the X error must not end the process
  EXPECT_FALSE(icc_reader::read_icc(&stale, bytes));
  x11_window_ref none{display, 0};
  EXPECT_FALSE(icc_reader::read_icc(&none, bytes));
  EXPECT_EQ(bytes, before);
}

}  // namespace
}  // namespace kavo::color
