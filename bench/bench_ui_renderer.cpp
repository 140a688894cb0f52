// The UI renderer on a busy 1920x1080 UI (the demo window with its sections open, a 1,000-row table, a
// few hundred buttons), headless on this machine's GL, next to the library's stock OpenGL 3 backend
// drawing the same UI into a target of the same format in the same run, frame by frame in turn, the
// one that goes first changing every frame. The figure is one RenderDrawData call and a glFinish (the
// CPU submission and the GPU's work), both started with the GPU idle; beside it the submission alone
// and the process's CPU time over the same span, which on llvmpipe adds the rasterizer threads' work
// and, unlike the wall time, hardly moves with the load of a shared machine. Also GL buffers made per
// frame by each once warm (for the stock backend: reallocations of its two buffers).
#include <backends/imgui_impl_opengl3.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "system/gpu/render_system.h"
#include "system/harness/frame_harness.h"
#include "system/imgui/imgui_impl_gl.h"
#include "system/imgui/imgui_impl_gl_internal.h"
#include "tests/imgui_gl/ui_gl_fixture.h"

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int warm_frames = 30;
constexpr int measured_frames = 300;

const char* const demo_sections[] = {
    "Help", "Configuration", "Window options", "Widgets", "Layout & Scrolling", "Popups & Modal windows",
    "Tables & Columns", "Filtering", "Inputs, Navigation & Focus", "Basic", "Trees", "Collapsing Headers",
    "Bullets", "Text", "Images", "Combo", "List boxes", "Selectables", "Text Input", "Tabs", "Plots Widgets",
    "Color/Picker Widgets", "Drag/Slider Flags", "Range Widgets", "Data Types", "Multi-component Widgets",
    "Vertical Sliders", "Drag and Drop", "Child windows", "Widgets Width", "Basic Horizontal Layout", "Groups",
    "Scrolling", "Clipping", "Popups", "Context menus", "Modals", "Backend Flags", "Style"};

// The stock backend's two buffers, seen from inside its draw loop (it binds them there and restores
// the caller's bindings afterwards): their storage sizes tell when it reallocated.
struct stock_buffers {
  GLint vertex_size = 0, index_size = 0;
  int reallocations = 0;
} g_stock;

void probe_stock_buffers(const ImDrawList*, const ImDrawCmd*) {
  GLint vbo = 0, ebo = 0, vs = 0, is = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &vbo);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &ebo);
  if (vbo != 0) glGetNamedBufferParameteriv(static_cast<GLuint>(vbo), GL_BUFFER_SIZE, &vs);
  if (ebo != 0) glGetNamedBufferParameteriv(static_cast<GLuint>(ebo), GL_BUFFER_SIZE, &is);
  g_stock.reallocations += (vs != g_stock.vertex_size) + (is != g_stock.index_size);
  g_stock.vertex_size = vs;
  g_stock.index_size = is;
}
void probe_nothing(const ImDrawList*, const ImDrawCmd*) {}

void busy_ui(bool stock) {
  ImGui::SetWindowPos("Dear ImGui Demo", ImVec2(0, 0));
  ImGui::SetWindowSize("Dear ImGui Demo", ImVec2(1100, height));
  ImGui::ShowDemoWindow();
  if (ImGuiWindow* demo = ImGui::FindWindowByName("Dear ImGui Demo")) {
    for (const char* section : demo_sections) demo->StateStorage.SetInt(demo->GetIDNoKeepAlive(section), 1);
  }
  ImGui::SetNextWindowPos(ImVec2(1100, 0));
  ImGui::SetNextWindowSize(ImVec2(500, height));
  ImGui::Begin("Table of 1000 rows");
  if (ImGui::BeginTable("rows", 3, ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg)) {
    for (int row = 0; row < 1000; ++row) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::Text("row %d", row);
      ImGui::TableNextColumn();
      ImGui::Text("%.3f", row * 0.001);
      ImGui::TableNextColumn();
      ImGui::TextUnformatted("a longer cell text");
    }
    ImGui::EndTable();
  }
  ImGui::End();
  ImGui::SetNextWindowPos(ImVec2(1600, 0));
  ImGui::SetNextWindowSize(ImVec2(320, height));
  ImGui::Begin("Buttons");
  for (int i = 0; i < 300; ++i) {
    ImGui::PushID(i);
    ImGui::Button("Button", ImVec2(90, 0));
    if (i % 3 != 2) ImGui::SameLine();
    ImGui::PopID();
  }
  ImGui::End();
  ImGui::GetForegroundDrawList()->AddCallback(stock ? probe_stock_buffers : probe_nothing, nullptr);
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One backend's figures over the measured frames, in milliseconds.
struct figures {
  std::vector<double> frame, submit, cpu;
};

using steady = std::chrono::steady_clock;
double ms_between(steady::time_point a, steady::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Times `render` (with the GPU idle before and waited for after) when the frame is measured.
void timed(bool measured, figures& into, const std::function<void()>& render) {
  if (!measured) {
    render();
    return;
  }
  glFinish();
  const double cpu_start = process_cpu_ms();
  const steady::time_point start = steady::now();
  render();
  const steady::time_point submitted = steady::now();
  glFinish();
  const steady::time_point finished = steady::now();
  into.cpu.push_back(process_cpu_ms() - cpu_start);
  into.submit.push_back(ms_between(start, submitted));
  into.frame.push_back(ms_between(start, finished));
}

}  // namespace

int main() {
  kavo::system::frame_harness harness;
  if (!kavo::system::start_frame_harness(harness, {})) {
    std::fprintf(stderr, "bench_ui_renderer: no headless GL 4.5 context\n");
    return 1;
  }
  kavo::test::gl_target ours_gl = kavo::test::make_target(width, height, 22);
  kavo::test::gl_target stock_gl = kavo::test::make_target(width, height, 22);
  GLuint stock_framebuffer = 0;
  glCreateFramebuffers(1, &stock_framebuffer);
  glNamedFramebufferTexture(stock_framebuffer, GL_COLOR_ATTACHMENT0, stock_gl.texture, 0);
  const ImGui_ImplKavoGL_Target ours_target = ours_gl.target();

  ImGuiContext* ours = kavo::test::make_ui_context(width, height);
  ImGui_ImplKavoGL_Init();
  ImGuiContext* stock = kavo::test::make_ui_context(width, height);
  ImGui_ImplOpenGL3_Init("#version 450");

  figures ours_figures, stock_figures;
  uint64_t ours_buffers_before = 0;
  int stock_reallocations_before = 0;
  size_t vertices = 0;
  for (int frame = 0; frame < warm_frames + measured_frames; ++frame) {
    if (frame == warm_frames) {
      ImGui::SetCurrentContext(ours);
      ours_buffers_before = kavo::ui::gl_renderer_buffers()->created();
      stock_reallocations_before = g_stock.reallocations;
    }
    // Warm frames are not waited for, so two are in flight at once and both backends reach the buffers
    // a steady state needs; measured frames wait (glFinish) for the figure.
    const bool measured = frame >= warm_frames;
    harness.desc.draw = [&](uint64_t) {
      auto draw_ours = [&] {
        ImGui::SetCurrentContext(ours);
        ImGui_ImplKavoGL_NewFrame(ours_target);
        ImGui::NewFrame();
        busy_ui(false);
        ImGui::Render();
        vertices = static_cast<size_t>(ImGui::GetDrawData()->TotalVtxCount);
        timed(measured, ours_figures, [&] {
          ImGui_ImplKavoGL_RenderDrawData(ImGui::GetDrawData(), kavo::system::render_system::ptr->command_buffer.load(),
                                          ours_target);
        });
      };
      auto draw_stock = [&] {
        ImGui::SetCurrentContext(stock);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        busy_ui(true);
        ImGui::Render();
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, stock_framebuffer);
        timed(measured, stock_figures, [&] { ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData()); });
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      };
      // Whichever goes second finds caches warmed or cooled by the first: both go first equally often.
      if (frame % 2 == 0) {
        draw_ours();
        draw_stock();
      } else {
        draw_stock();
        draw_ours();
      }
    };
    kavo::system::run_harness_frame(harness);
  }
  harness.desc.draw = nullptr;
  kavo::system::run_harness_frames(harness, 2);

  ImGui::SetCurrentContext(ours);
  const double ours_buffers = static_cast<double>(kavo::ui::gl_renderer_buffers()->created() - ours_buffers_before) / measured_frames;
  const double stock_buffers = static_cast<double>(g_stock.reallocations - stock_reallocations_before) / measured_frames;
  std::printf("bench_ui_renderer: %dx%d, %zu vertices a frame, %d frames each, interleaved (first one alternating)\n", width,
              height, vertices, measured_frames);
  auto row = [](const char* name, const figures& f) {
    std::printf("  %-27s frame median %7.3f ms  p95 %7.3f ms  submit median %6.3f ms  CPU (all threads) median %7.3f ms\n", name,
                percentile(f.frame, 0.5), percentile(f.frame, 0.95), percentile(f.submit, 0.5), percentile(f.cpu, 0.5));
  };
  row("ours  (imgui_impl_gl)", ours_figures);
  row("stock (imgui_impl_opengl3)", stock_figures);
  std::printf("  GL buffers made per frame: ours %.3f, stock %.3f (reallocations of its two buffers)\n", ours_buffers, stock_buffers);
  std::printf("  ratio ours / stock: frame median %.3f  frame p95 %.3f  submit median %.3f  CPU median %.3f\n",
              percentile(ours_figures.frame, 0.5) / percentile(stock_figures.frame, 0.5),
              percentile(ours_figures.frame, 0.95) / percentile(stock_figures.frame, 0.95),
              percentile(ours_figures.submit, 0.5) / percentile(stock_figures.submit, 0.5),
              percentile(ours_figures.cpu, 0.5) / percentile(stock_figures.cpu, 0.5));

  ImGui_ImplKavoGL_Shutdown();
  ImGui::DestroyContext(ours);
  ImGui::SetCurrentContext(stock);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui::DestroyContext(stock);
  glDeleteFramebuffers(1, &stock_framebuffer);
  kavo::test::release_target(ours_gl);
  kavo::test::release_target(stock_gl);
  kavo::system::stop_frame_harness(harness);
  return 0;
}
