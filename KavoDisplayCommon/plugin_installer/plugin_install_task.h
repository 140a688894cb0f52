#pragma once
// An update or reinstall of the plug-in on a thread of its own: pkexec may wait there for a password for
// as long as the user leaves its dialog up. The UI thread starts it, takes its report when it is there
// and never waits for it, except at the end: finish stops it (pkexec ended, the wait for the folder's lock
// or the copy given up) and waits a bounded time, after which a work that still runs is left to end alone.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "KavoDisplayCommon/plugin_installer/plugin_updater.h"

namespace kd {

// How long the application's end waits for a stopped task.
inline constexpr std::chrono::milliseconds plugin_task_stop_bound{2000};

class plugin_install_task {
 public:
  // Runs on the task's thread; whatever it uses it holds by value, as it may outlive the task's owner.
  using work = std::function<update_report(std::stop_token)>;

  plugin_install_task() = default;
  // finish with plugin_task_stop_bound.
  ~plugin_install_task();
  plugin_install_task(const plugin_install_task&) = delete;
  plugin_install_task& operator=(const plugin_install_task&) = delete;

  // False (logged) when one runs already or no thread could be started.
  bool start(work job);
  // Started and its report not yet taken.
  bool running() const { return thread_.joinable(); }
  // The report, once, when the work has ended.
  std::optional<update_report> take();
  void request_stop() { stop_.request_stop(); }
  // Stops the work and waits for it until `deadline`.
  void finish(std::chrono::steady_clock::time_point deadline);

 private:
  // The thread's report, under `lock`; the thread holds it too, so a thread left to end alone writes into
  // memory that still lives.
  struct report_slot {
    std::mutex lock;
    std::condition_variable ended;
    std::optional<update_report> report;
  };
  std::shared_ptr<report_slot> slot_;
  std::stop_source stop_;
  std::thread thread_;
};

// finish for several tasks against one deadline: all are asked to stop first, so their ends overlap.
void finish_plugin_tasks(std::initializer_list<plugin_install_task*> tasks, std::chrono::milliseconds bound);

}  // namespace kd
