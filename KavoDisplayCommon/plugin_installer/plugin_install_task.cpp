/*
 * Runs one update job on a thread of its own and passes its report back through a shared slot.
 * start makes a new slot and stop source for each run; the thread fills the slot under its lock,
 * and take or finish then gives up the thread and the slot together. thread_ and slot_ have no
 * lock of their own, so these calls belong on one thread.
 */
#include "KavoDisplayCommon/plugin_installer/plugin_install_task.h"

#include <exception>
#include <system_error>

#include "core/log/logger.h"
#include "core/threads/thread_name.h"

namespace kd {

plugin_install_task::~plugin_install_task() { finish(std::chrono::steady_clock::now() + plugin_task_stop_bound); }

bool plugin_install_task::start(work job) {
  if (running()) {
    kavo::core::log()->error("PluginUpdater: an update runs already");
    return false;
  }
  slot_ = std::make_shared<report_slot>();
  stop_ = std::stop_source();
  try {
    thread_ = std::thread([slot = slot_, job = std::move(job), stop = stop_.get_token()] {
      kavo::core::utils::set_thread_name("plugin_install");
      // Preset to a failure, so a job that throws still leaves a report; without one take would
      // keep returning nothing and the task would go on counting as running.
      update_report report{PluginUpdater::failed, false, update_failure::failed};
      try {
        report = job(stop);
      } catch (const std::exception& e) {
        kavo::core::log()->error("PluginUpdater: {}", e.what());
      }
      std::lock_guard lock(slot->lock);
      slot->report = report;
      slot->ended.notify_all();
    });
  } catch (const std::system_error& e) {
    kavo::core::log()->error("PluginUpdater: could not start the update: {}", e.what());
    slot_.reset();
    return false;
  }
  return true;
}

std::optional<update_report> plugin_install_task::take() {
  if (!running()) return std::nullopt;
  std::optional<update_report> report;
  {
    std::lock_guard lock(slot_->lock);
    report = slot_->report;
  }
  if (report) {
    thread_.join();
    slot_.reset();
  }
  return report;
}

void plugin_install_task::finish(std::chrono::steady_clock::time_point deadline) {
  if (!running()) return;
  stop_.request_stop();
  bool ended = false;
  {
    std::unique_lock lock(slot_->lock);
    ended = slot_->ended.wait_until(lock, deadline, [this] { return slot_->report.has_value(); });
  }
  if (ended) {
    thread_.join();
  } else {
    kavo::core::log()->warn("PluginUpdater: the stopped update did not end in time; it is left to end alone");
    thread_.detach();
  }
  slot_.reset();
}

void finish_plugin_tasks(std::initializer_list<plugin_install_task*> tasks, std::chrono::milliseconds bound) {
  // One end time for all: with a bound of 2000 ms, a first task that takes 1500 ms leaves 500 ms
  // for the second.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (plugin_install_task* task : tasks) task->request_stop();
  for (plugin_install_task* task : tasks) task->finish(deadline);
}

}  // namespace kd
