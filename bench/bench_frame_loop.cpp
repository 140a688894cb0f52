// Time per frame of the shell's main loop at 1080p against two bare GLFW loops in the same run, the
// rounds interleaved: a loop that clears and swaps, and one that also blits a 1080p texture into the
// window the way every window presents its drawable (the inherent cost of the offscreen drawable). The
// shell runs twice a round: without a UI (the frame clears the drawable itself) and with the Dear ImGui
// window UI drawing an empty frame (its render step clears). Ratios are the shell's over the bare blit.
// Run under a 1920x1080 X display: scripts/with_xvfb.sh --size 1920x1080 build/release/bench/bench_frame_loop
#include <epoxy/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "system/app/app.h"
#include "system/app_linux_gl/loop/main_loop.h"
#include "system/app_linux_gl/ui/window_ui_hooks.h"
#include "system/backends/glfw_context_provider.h"

namespace {

using bench_clock = std::chrono::steady_clock;

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int warmup_frames = 20;

struct figures {
  std::vector<double> ms;  // time per frame, all rounds
  double median() const { return percentile(0.5); }
  double p95() const { return percentile(0.95); }
  double percentile(double p) const {
    if (ms.empty()) return 0.0;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())))];
  }
};

// Frame-to-frame times of `frames` frames after a warm-up; `frame` draws and swaps one.
void time_frames(int frames, const std::function<void()>& frame, figures& out) {
  for (int i = 0; i < warmup_frames; ++i) frame();
  bench_clock::time_point previous = bench_clock::now();
  for (int i = 0; i < frames; ++i) {
    frame();
    const bench_clock::time_point now = bench_clock::now();
    out.ms.push_back(std::chrono::duration<double, std::milli>(now - previous).count());
    previous = now;
  }
}

GLFWwindow* open_bench_window(const char* title) {
  kavo::system::apply_glfw_context_hints();
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(width, height, title, nullptr, nullptr);
  glfwDefaultWindowHints();
  if (window == nullptr) return nullptr;
  glfwMakeContextCurrent(window);
  glfwSwapInterval(0);
  return window;
}

// glClear + glfwSwapBuffers: what a GL window costs at all.
bool bare_clear_round(int frames, figures& out) {
  GLFWwindow* window = open_bench_window("bare clear");
  if (window == nullptr) return false;
  time_frames(frames, [&] {
    glfwPollEvents();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glfwSwapBuffers(window);
  }, out);
  glfwMakeContextCurrent(nullptr);
  glfwDestroyWindow(window);
  return true;
}

// A 1080p texture cleared, blitted upside down into the window, swapped.
bool bare_blit_round(int frames, figures& out) {
  GLFWwindow* window = open_bench_window("bare blit");
  if (window == nullptr) return false;
  GLuint texture = 0;
  GLuint framebuffer = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &texture);
  glTextureStorage2D(texture, 1, GL_RGBA8, width, height);
  glCreateFramebuffers(1, &framebuffer);
  glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  time_frames(frames, [&] {
    glfwPollEvents();
    glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, black);
    glBlitNamedFramebuffer(framebuffer, 0, 0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glfwSwapBuffers(window);
  }, out);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  glfwMakeContextCurrent(nullptr);
  glfwDestroyWindow(window);
  return true;
}

// The shell's frame with an empty draw and no UI (the frame clears the drawable), every loop turn.
class bench_app final : public kavo::app {
 public:
  bench_app(int frames, figures& out) : m_frames(frames), m_out(out) {}
  bool on_entry() override { return true; }
  void on_exit() override {}
  bool init() override { return true; }
  void shutdown() override {}
  void draw() override {
    const bench_clock::time_point now = bench_clock::now();
    if (m_drawn > warmup_frames) m_out.ms.push_back(std::chrono::duration<double, std::milli>(now - m_previous).count());
    m_previous = now;
    if (++m_drawn > warmup_frames + m_frames) quit();
  }

 private:
  int m_frames;
  figures& m_out;
  int m_drawn = 0;
  bench_clock::time_point m_previous;
};

void shell_round(int frames, figures& out, bool with_ui) {
  bench_app app(frames, out);
  kavo::app_settings settings;
  settings.title = "shell frame";
  settings.x = 0;
  settings.y = 0;
  settings.width = width;
  settings.height = height;
  settings.secondary_window = false;
  kavo::shell::set_window_ui(with_ui ? kavo::shell::dear_imgui_window_ui() : kavo::shell::window_ui_hooks{});
  kavo::shell::set_frame_pacing_enabled(false);
  kavo::app::run(app, settings);
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

int env_int(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

void print_row(const char* name, const figures& f) {
  std::printf("%-38s %10.3f %10.3f %8zu\n", name, f.median(), f.p95(), f.ms.size());
}

// The shell against the bare blit: ratio and difference of the medians and of the p95s over all rounds,
// and the medians of the per-round ratios and differences (each round's pair ran side by side).
void print_comparison(const char* name, const figures& shell, const figures& blit, const figures& round_ratios,
                      const figures& round_differences) {
  std::printf("%s / bare blit: median %.3f (%+.3f ms), p95 %.3f (%+.3f ms); per round: ratio %.3f, "
              "difference %+.3f ms (target: within 0.5 ms)\n",
              name, shell.median() / blit.median(), shell.median() - blit.median(), shell.p95() / blit.p95(),
              shell.p95() - blit.p95(), round_ratios.median(), round_differences.median());
}

}  // namespace

int main() {
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "bench_frame_loop: needs an X display (scripts/with_xvfb.sh --size 1920x1080 ...)\n");
    return 1;
  }
  const int rounds = env_int("KAVO_BENCH_ROUNDS", 15);
  const int frames = env_int("KAVO_BENCH_FRAMES", 60);
  const std::string load_before = load_average();
  figures shell;
  figures shell_ui;
  figures clear;
  figures blit;
  // Per round, each shell loop against the bare blit measured beside it.
  figures round_ratios, round_differences, ui_round_ratios, ui_round_differences;
  // Rounds in turn, so that a change of the machine's load reaches all loops alike; the shell's two
  // loops swap places every round.
  for (int round = 0; round < rounds; ++round) {
    figures shell_now;
    figures shell_ui_now;
    figures blit_now;
    const bool ui_first = round % 2 == 1;
    shell_round(frames, ui_first ? shell_ui_now : shell_now, ui_first);
    shell_round(frames, ui_first ? shell_now : shell_ui_now, !ui_first);
    const bool bare = glfwInit() == GLFW_TRUE && bare_clear_round(frames, clear) && bare_blit_round(frames, blit_now);
    glfwTerminate();
    if (!bare) {
      std::fprintf(stderr, "bench_frame_loop: no GL 4.5 window\n");
      return 1;
    }
    round_ratios.ms.push_back(shell_now.median() / blit_now.median());
    round_differences.ms.push_back(shell_now.median() - blit_now.median());
    ui_round_ratios.ms.push_back(shell_ui_now.median() / blit_now.median());
    ui_round_differences.ms.push_back(shell_ui_now.median() - blit_now.median());
    shell.ms.insert(shell.ms.end(), shell_now.ms.begin(), shell_now.ms.end());
    shell_ui.ms.insert(shell_ui.ms.end(), shell_ui_now.ms.begin(), shell_ui_now.ms.end());
    blit.ms.insert(blit.ms.end(), blit_now.ms.begin(), blit_now.ms.end());
  }
  std::printf("\n%-38s %10s %10s %8s\n", "1080p loop", "median ms", "p95 ms", "frames");
  print_row("shell frame (empty draw, no UI)", shell);
  print_row("shell frame (empty draw, empty UI)", shell_ui);
  print_row("bare GLFW (clear + swap)", clear);
  print_row("bare blit (clear, 1080p blit, swap)", blit);
  print_comparison("shell (no UI)", shell, blit, round_ratios, round_differences);
  print_comparison("shell (empty UI)", shell_ui, blit, ui_round_ratios, ui_round_differences);
  std::printf("%d rounds of %d frames; load average before %s, after %s\n", rounds, frames, load_before.c_str(),
              load_average().c_str());
  return 0;
}
