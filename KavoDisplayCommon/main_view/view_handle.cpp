/*
 * Counts the jobs inside the view under one mutex, so that close can wait for them.
 */
#include "KavoDisplayCommon/main_view/view_handle.h"

namespace kd {

view_handle::view_handle(MainView* view) : m_state(std::make_shared<state>()) { m_state->view = view; }

MainView* view_handle::state::enter() {
  std::lock_guard lock(mutex);
  if (view != nullptr) ++inside;
  return view;
}

void view_handle::state::leave() {
  std::lock_guard lock(mutex);
  if (--inside == 0) left.notify_all();
}

void view_handle::close() {
  std::unique_lock lock(m_state->mutex);
  // Cleared before the wait, which releases the mutex: no new job can enter meanwhile.
  m_state->view = nullptr;
  m_state->left.wait(lock, [this] { return m_state->inside == 0; });
}

}  // namespace kd
