// The unchanged gallery, frame after frame: once warmed up, nothing between NewFrame and Render
// allocates, neither through Dear ImGui's allocator nor through operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "system/imgui/menu_bridge/os_menu.h"
#include "tests/imgui/ui_frames.h"
#include "tools/ui_gallery/gallery_content.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<int> g_news{0};
int g_imgui_allocations = 0;

void* counting_imgui_alloc(size_t size, void*) {
  if (g_counting) ++g_imgui_allocations;
  return std::malloc(size);
}
void plain_imgui_free(void* block, void*) { std::free(block); }

}  // namespace

// Counted only while a measured frame runs; otherwise the ordinary heap. The replacements pair malloc
// with free themselves, which GCC cannot see through once it inlines them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  if (g_counting) g_news.fetch_add(1);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace kavo_gallery_allocation_test {

TEST(ui_gallery, unchanged_frames_allocate_nothing) {
  ImGuiMemAllocFunc old_alloc = nullptr;
  ImGuiMemFreeFunc old_free = nullptr;
  void* old_user = nullptr;
  ImGui::GetAllocatorFunctions(&old_alloc, &old_free, &old_user);
  ImGui::SetAllocatorFunctions(counting_imgui_alloc, plain_imgui_free);
  {
    kavo::test::ui_frames ui;
    kavo::ui::shell_menu_model menu = kavo::ui::build_shell_menu_model("kavo-ui-gallery", false);
    ImGui::OsMenuInitialize(menu);
    kavo::gallery::gallery_values values;
    kavo::gallery::widget_rects rects;
    const auto body = [&] {
      kavo::gallery::describe_gallery_menus(values);
      kavo::gallery::draw_gallery(values, &rects);
    };
    ui.move_mouse(700, 500);  // over the gallery, on no widget
    for (int i = 0; i < 120; ++i) ui.frame(body, false);  // animations settle, buffers reach their size
    const auto measured = [&] {
      g_counting = true;
      body();
      g_counting = false;
    };
    for (int i = 0; i < 30; ++i) ui.frame(measured, false);
    ImGui::OsMenuShutDown();
  }
  ImGui::SetAllocatorFunctions(old_alloc, old_free, old_user);
  EXPECT_EQ(g_imgui_allocations, 0);
  EXPECT_EQ(g_news.load(), 0);
}

}  // namespace kavo_gallery_allocation_test
