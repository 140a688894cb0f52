/*
 * Forwards each callable to utils::run_in_main_thread by move, adding no state.
 */
#include "core/tasks/dispatcher.h"

#include "core/threads/main_thread.h"

namespace kavo::core {

void dispatcher::queue(std::function<void()> fn) { utils::run_in_main_thread(std::move(fn)); }

}  // namespace kavo::core
