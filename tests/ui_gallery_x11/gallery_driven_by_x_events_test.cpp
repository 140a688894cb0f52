// The UI gallery under X, driven as a user drives it with xdotool: a checkbox toggled, a slider dragged
// with its bubble showing, the third entry of a combo picked, a range grab dragged, the second tab
// clicked, "12a" typed into the number field, then Ctrl+Q closing it through its Quit item. The pictures (build folder, ui_gallery_shots/) are probed against colours computed here from
// the widget set's rules (its theme's table and the three-band gradient), never against a captured
// image; they are left for a person to look at.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stb_image.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_exit.h"
#include "tests/support/prerequisite.h"

extern char** environ;

namespace kavo_gallery_x11_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kavo::test::exits_zero;

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

struct rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float cx() const { return (x0 + x1) / 2; }
  float cy() const { return (y0 + y1) / 2; }
};

struct layout {
  std::map<std::string, rect> rects;
  std::map<std::string, float> values;
};

layout read_layout(const fs::path& path) {
  layout out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "value") {
      std::string name;
      float v = 0;
      words >> name >> v;
      out.values[name] = v;
    } else {
      rect r;
      words >> r.x0 >> r.y0 >> r.x1 >> r.y1;
      out.rects[first] = r;
    }
  }
  return out;
}

// The theme's colours from the widget set's table, packed as Dear ImGui packs a colour.
struct rgb {
  int r, g, b;
};
int pack(float c) { return static_cast<int>(std::min(1.0f, std::max(0.0f, c)) * 255.0f + 0.5f); }
rgb pack(float r, float g, float b) { return {pack(r), pack(g), pack(b)}; }
// A band of the three-band gradient: the packed ends mixed at f and packed again.
rgb band(rgb top, rgb bottom, float f) {
  const auto mix = [f](int a, int b) { return pack(a / 255.0f + (b / 255.0f - a / 255.0f) * f); };
  return {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b)};
}
rgb over(rgb src, float alpha, rgb dst) {
  const auto mix = [alpha](int s, int d) { return static_cast<int>(std::lround(s * alpha + d * (1.0f - alpha))); };
  return {mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b)};
}

const rgb frame_top = pack(0.24f, 0.24f, 0.26f);
const rgb frame_bottom = pack(0.17f, 0.17f, 0.19f);
const rgb accent = pack(0.38f, 0.69f, 0.94f);
const rgb slider_fill = pack(0.344f, 0.633f, 0.874f);  // lerp(AccentDark, Accent, 0.7)
const rgb slider_track = pack(0.10f, 0.10f, 0.12f);
const rgb gallery_background = pack(0.06f, 0.06f, 0.07f);
const rgb card_fill = over(pack(0.11f, 0.12f, 0.14f), pack(0.80f) / 255.0f, gallery_background);
const rgb bubble_fill = {20, 22, 26};

struct picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  bool load(const fs::path& path) {
    int channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (data == nullptr) return false;
    rgba.assign(data, data + static_cast<size_t>(width) * height * 4);
    stbi_image_free(data);
    return true;
  }
  rgb at(float x, float y) const {
    const int px = static_cast<int>(x);
    const int py = static_cast<int>(y);
    if (px < 0 || py < 0 || px >= width || py >= height) return {-999, -999, -999};
    const unsigned char* p = &rgba[(static_cast<size_t>(py) * width + px) * 4];
    return {p[0], p[1], p[2]};
  }
};

::testing::AssertionResult near(const picture& pic, float x, float y, rgb want, const char* what, int tolerance = 2) {
  const rgb got = pic.at(x, y);
  if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance && std::abs(got.b - want.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << " at (" << x << ", " << y << "): got " << got.r << "," << got.g << ","
                                       << got.b << ", want " << want.r << "," << want.g << "," << want.b;
}

struct gallery_process {
  pid_t pid = 0;
  fs::path layout_path;
  fs::path shots;
  int shots_taken = 0;

  ~gallery_process() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  bool start() {
    std::vector<std::string> args = {KAVO_GALLERY_PATH, "--layout", layout_path.string(), "--screenshot-dir", shots.string(),
                                     "--size", "1100x700"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
  }
  template <typename Ready>
  bool wait_layout(Ready ready, layout& out, std::chrono::seconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (fs::exists(layout_path)) {
        out = read_layout(layout_path);
        if (ready(out)) return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  bool screenshot(picture& pic) {
    ++shots_taken;
    const fs::path path = shots / ("shot_" + std::to_string(shots_taken) + ".png");
    fs::remove(path);
    kill(pid, SIGUSR1);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(path) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
    return pic.load(path);
  }
  int wait_exit(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(50ms);
    }
    return -2;
  }
};

std::string at(float v) { return std::to_string(static_cast<int>(std::lround(v))); }

// The idle looks of the button, the card and the slider: the same in both pictures.
void expect_idle_looks(const picture& pic, const layout& l, float gain, const char* which) {
  SCOPED_TRACE(which);
  const rect button = l.rects.at("button");
  const float h = button.y1 - button.y0;
  EXPECT_TRUE(near(pic, button.x0 + 8, button.y0 + h / 6, band(frame_top, frame_bottom, 0.0f), "button band 1"));
  EXPECT_TRUE(near(pic, button.x0 + 8, button.y0 + h / 2, band(frame_top, frame_bottom, 1.0f / 3), "button band 2"));
  EXPECT_TRUE(near(pic, button.x0 + 8, button.y0 + 5 * h / 6, band(frame_top, frame_bottom, 2.0f / 3), "button band 3"));
  const rect card = l.rects.at("buttons_card");
  EXPECT_TRUE(near(pic, card.x1 - 20, card.y0 + 20, card_fill, "card over the window"));
  const rect slider = l.rects.at("slider");
  // The fill runs from the track's start to the grab's centre; the track continues right of it.
  const float grab_x = slider.x0 + 40 + gain * (slider.x1 - slider.x0 - 50);
  EXPECT_TRUE(near(pic, slider.x0 + 60, slider.cy(), slider_fill, "slider fill"));
  EXPECT_TRUE(near(pic, std::max(grab_x + 20, slider.x1 - 30), slider.cy(), slider_track, "slider track"));
}

TEST(ui_gallery, x_events_drive_the_widgets_and_ctrl_q_quits) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  KAVO_REQUIRE_PREREQUISITE(exits_zero({"sh", "-c", "command -v xdotool >/dev/null"}), "xdotool",
                            "scripts/setup.sh installs it");
  gallery_process gallery;
  gallery.shots = fs::path(KAVO_BUILD_DIR) / "ui_gallery_shots";
  fs::create_directories(gallery.shots);
  gallery.layout_path = gallery.shots / "layout.txt";
  fs::remove(gallery.layout_path);
  ASSERT_TRUE(gallery.start());
  layout l;
  ASSERT_TRUE(gallery.wait_layout([](const layout& x) { return x.rects.count("combo") && x.rects.count("slider"); }, l))
      << "the gallery published no layout";
  const std::string id = output_of("xdotool search --sync --onlyvisible --name 'Kavo UI gallery' | head -n 1");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(exits_zero({"xdotool", "windowfocus", "--sync", id}));
  const auto pointer_to = [&](float x, float y) {
    return exits_zero({"xdotool", "mousemove", "--window", id, at(x), at(y)});
  };
  const auto settle = [] { std::this_thread::sleep_for(1200ms); };  // 40 frames and more: hover 0, states at 1
  // A user's click: the pointer rests on the widget for some frames, and the button stays down for
  // some more, so a loaded machine's slow frames still see the hover, the press and the release apart.
  const auto click_at = [&](float x, float y) -> ::testing::AssertionResult {
    if (::testing::AssertionResult moved = pointer_to(x, y); !moved) return moved;
    std::this_thread::sleep_for(200ms);
    if (::testing::AssertionResult down = exits_zero({"xdotool", "mousedown", "1"}); !down) return down;
    std::this_thread::sleep_for(150ms);
    return exits_zero({"xdotool", "mouseup", "1"});
  };

  // Away from every widget: the card's empty right part.
  const rect card = l.rects.at("buttons_card");
  ASSERT_TRUE(pointer_to(card.x1 - 40, card.y0 + 12));
  settle();
  ASSERT_TRUE(gallery.wait_layout([](const layout&) { return true; }, l));
  picture before;
  ASSERT_TRUE(gallery.screenshot(before));
  expect_idle_looks(before, l, l.values.at("gain"), "before");
  const rect box = l.rects.at("checkbox");
  const float f = box.y1 - box.y0;
  EXPECT_TRUE(near(before, box.x0 + 0.3f * f, box.y0 + 0.22f * f, frame_top, "unchecked box, top band"));

  // The checkbox.
  ASSERT_TRUE(click_at(box.x0 + f / 2, box.cy()));
  ASSERT_TRUE(gallery.wait_layout([](const layout& x) { return x.values.at("loop") == 1; }, l)) << "the checkbox did not toggle";

  // The slider: pressed at a fifth of its row, dragged to seven tenths, pictured while held.
  const rect slider = l.rects.at("slider");
  const float from = slider.x0 + 0.2f * (slider.x1 - slider.x0);
  const float to = slider.x0 + 0.7f * (slider.x1 - slider.x0);
  ASSERT_TRUE(pointer_to(from, slider.cy()));
  ASSERT_TRUE(exits_zero({"xdotool", "mousedown", "1"}));
  for (int step = 1; step <= 10; ++step) {
    ASSERT_TRUE(pointer_to(from + (to - from) * step / 10, slider.cy()));
    std::this_thread::sleep_for(30ms);
  }
  std::this_thread::sleep_for(200ms);
  picture dragging;
  ASSERT_TRUE(gallery.screenshot(dragging));
  EXPECT_TRUE(near(dragging, to, slider.y0 - 7, over(bubble_fill, 245.0f / 255, card_fill), "the value bubble below its text", 3));
  ASSERT_TRUE(exits_zero({"xdotool", "mouseup", "1"}));
  ASSERT_TRUE(gallery.wait_layout([](const layout& x) { return x.values.at("gain") > 0.5f; }, l)) << "the drag moved nothing";

  // The combo's third entry.
  const rect combo = l.rects.at("combo");
  ASSERT_TRUE(click_at(combo.cx(), combo.cy()));
  ASSERT_TRUE(gallery.wait_layout([](const layout& x) { return x.rects.count("combo_entry_2") > 0; }, l));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(gallery.wait_layout([](const layout&) { return true; }, l));
  const rect entry = l.rects.at("combo_entry_2");
  ASSERT_TRUE(click_at(entry.cx(), entry.cy()));
  ASSERT_TRUE(gallery.wait_layout([](const layout& x) { return x.values.at("route") == 2; }, l)) << "the entry was not picked";

  // The range slider's low grab, dragged right (it starts at 0.2 of 0..1).
  const rect range = l.rects.at("range");
  const float low_before = l.values.at("range_low");
  // Past the label column, on the low grab's side of the middle between the grabs.
  const float travel_start = range.x0 + 0.35f * (range.x1 - range.x0);
  ASSERT_TRUE(pointer_to(travel_start, range.cy()));
  ASSERT_TRUE(exits_zero({"xdotool", "mousedown", "1"}));
  for (int step = 1; step <= 5; ++step) {
    ASSERT_TRUE(pointer_to(travel_start + 20.0f * step, range.cy()));
    std::this_thread::sleep_for(30ms);
  }
  ASSERT_TRUE(exits_zero({"xdotool", "mouseup", "1"}));
  ASSERT_TRUE(gallery.wait_layout([&](const layout& x) { return x.values.at("range_low") > low_before + 0.05f; }, l))
      << "the low grab did not move";

  // The second of three tabs.
  const rect tabs = l.rects.at("tabs");
  ASSERT_TRUE(click_at(tabs.cx(), tabs.cy()));
  ASSERT_TRUE(gallery.wait_layout([](const layout& x) { return x.values.at("tab") == 1; }, l)) << "the tab was not selected";

  // "12a" typed at the end of the number field's "0": the letter is refused, the field reads 12.
  // The text field takes the row's width less two step buttons of 28 and their gaps of 3.
  const rect number = l.rects.at("number_row");
  const float field_right = number.x1 - 2 * (28.0f + 3.0f);
  ASSERT_TRUE(click_at(field_right - 8, number.cy()));
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(exits_zero({"xdotool", "type", "--delay", "40", "12a"}));
  ASSERT_TRUE(gallery.wait_layout([](const layout& x) { return x.values.at("number") == 12; }, l)) << "the number field";
  ASSERT_TRUE(exits_zero({"xdotool", "key", "Return"}));

  ASSERT_TRUE(pointer_to(card.x1 - 40, card.y0 + 12));
  settle();
  ASSERT_TRUE(gallery.wait_layout([](const layout&) { return true; }, l));
  picture after;
  ASSERT_TRUE(gallery.screenshot(after));
  expect_idle_looks(after, l, l.values.at("gain"), "after");
  EXPECT_TRUE(near(after, box.x0 + 0.3f * f, box.y0 + 0.22f * f, accent, "checked box, accent top band"));

  // Ctrl+Q, as the keyboard makes it (XTest, to the focused gallery): the application menu's Quit item
  // closes the gallery on the press. The releases then reach whatever has the focus; sent to the
  // window instead (--window), they would find it gone whenever the gallery quits between press and
  // release, and xdotool would fail with BadWindow.
  ASSERT_TRUE(exits_zero({"xdotool", "key", "ctrl+q"}));
  EXPECT_EQ(gallery.wait_exit(10s), 0) << "Ctrl+Q did not close the gallery";
}

}  // namespace kavo_gallery_x11_test
