// kavo-ui-gallery: every `ui::` widget in one window, with a model menu bar whose application menu
// holds Quit (Ctrl+Q). For people to look at the widgets, and for the X test that drives it:
//   --layout FILE          writes the driven widgets' rectangles (name x0 y0 x1 y1, window pixels)
//                          and values whenever they change, through a temporary file and a rename
//   --screenshot-dir DIR   SIGUSR1 writes the next frame's picture there as shot_<n>.png (n from 1)
//   --size WxH             the window's size (1100x700 unless set)
#include <GLFW/glfw3.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "tools/ui_gallery/gallery_content.h"
#include "tools/ui_gallery/gallery_menu.h"
#include "tools/ui_gallery/gallery_window.h"

namespace {

std::atomic<int> g_screenshots_asked{0};

void ask_screenshot(int) { g_screenshots_asked.fetch_add(1); }

struct options {
  std::string layout_path;
  std::string screenshot_dir = ".";
  int width = 1100;
  int height = 700;
};

bool parse(int argc, char** argv, options& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (arg == "--layout")
      out.layout_path = value;
    else if (arg == "--screenshot-dir")
      out.screenshot_dir = value;
    else if (arg != "--size" || std::sscanf(value, "%dx%d", &out.width, &out.height) != 2 || out.width < 200 || out.height < 200)
      return false;
  }
  return true;
}

bool same(const kavo::gallery::widget_rects& a, const kavo::gallery::widget_rects& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || std::memcmp(&i->second, &j->second, sizeof i->second) != 0) return false;
  return true;
}

// The rectangles, then the values the driven widgets hold ("value <name> <number>").
void write_layout(const std::string& path, const kavo::gallery::widget_rects& rects, const kavo::gallery::gallery_values& v) {
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial);
    for (const auto& [name, r] : rects) out << name << ' ' << r.x0 << ' ' << r.y0 << ' ' << r.x1 << ' ' << r.y1 << '\n';
    out << "value loop " << (v.loop ? 1 : 0) << "\nvalue gain " << v.gain << "\nvalue route " << v.route << "\nvalue range_low "
        << v.range_low << "\nvalue tab " << v.tab << "\nvalue number " << v.number << '\n';
  }
  std::rename(partial.c_str(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  options opts;
  if (!parse(argc, argv, opts)) {
    std::fprintf(stderr, "usage: kavo-ui-gallery [--layout FILE] [--screenshot-dir DIR] [--size WxH]\n");
    return 2;
  }
  if (glfwInit() != GLFW_TRUE) {
    std::fprintf(stderr, "kavo-ui-gallery: no display\n");
    return 1;
  }
  std::signal(SIGUSR1, ask_screenshot);
  kavo::gallery::gallery_window w;
  if (!kavo::gallery::open_window(w, opts.width, opts.height, "Kavo UI gallery")) {
    kavo::gallery::close_window(w);
    glfwTerminate();
    return 1;
  }
  kavo::ui::shell_menu_model menu;
  kavo::gallery::start_gallery_menu(menu, w.window);
  kavo::gallery::gallery_values values;
  kavo::gallery::widget_rects rects;
  kavo::gallery::widget_rects published;
  kavo::gallery::gallery_values published_values;
  published_values.loop = !values.loop;  // the first frame publishes
  int screenshots_taken = 0;
  auto next = std::chrono::steady_clock::now();
  while (glfwWindowShouldClose(w.window) == GLFW_FALSE) {
    glfwPollEvents();
    kavo::gallery::run_frame(w, [&] {
      kavo::gallery::describe_gallery_menus(values);
      kavo::gallery::draw_gallery(values, &rects);
    });
    if (!opts.layout_path.empty() && (!same(rects, published) || !(values == published_values))) {
      write_layout(opts.layout_path, rects, values);
      published = rects;
      published_values = values;
    }
    while (screenshots_taken < g_screenshots_asked.load()) {
      ++screenshots_taken;
      kavo::gallery::write_screenshot(w, opts.screenshot_dir + "/shot_" + std::to_string(screenshots_taken) + ".png");
    }
    next += std::chrono::microseconds(16667);  // 60 frames a second
    std::this_thread::sleep_until(next);
    if (std::chrono::steady_clock::now() > next + std::chrono::milliseconds(100)) next = std::chrono::steady_clock::now();
  }
  kavo::gallery::stop_gallery_menu();
  kavo::gallery::close_window(w);
  glfwTerminate();
  return 0;
}
