#pragma once
// A main view in memory pages of its own that are sealed (no access at all) once it is destroyed: work
// that reaches the view afterwards faults at once, in every build, not only under the address
// sanitizer.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <new>

#include "KavoDisplayCommon/main_view/main_view.h"

namespace kd::test {

class sealed_view {
 public:
  sealed_view() {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    m_bytes = (sizeof(MainView) + page - 1) / page * page;
    m_pages = mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m_pages == MAP_FAILED) throw std::bad_alloc();
    m_view = new (m_pages) MainView;
  }
  ~sealed_view() {
    if (m_view != nullptr) m_view->~MainView();
    munmap(m_pages, m_bytes);
  }
  sealed_view(const sealed_view&) = delete;
  sealed_view& operator=(const sealed_view&) = delete;

  MainView* operator->() const { return m_view; }
  MainView& operator*() const { return *m_view; }

  // Destroys the view and seals its pages.
  void destroy() {
    m_view->~MainView();
    m_view = nullptr;
    mprotect(m_pages, m_bytes, PROT_NONE);
  }

 private:
  size_t m_bytes = 0;
  void* m_pages = nullptr;
  MainView* m_view = nullptr;
};

}  // namespace kd::test
