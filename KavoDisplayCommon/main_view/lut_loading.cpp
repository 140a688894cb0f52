// The user's 3D LUT: read from a .cube file, or baked from an .icc profile, on a thread of its own,
// and handed to the main thread through `user_lut.lut_state`.
//
// The hand-over: `load_lut` (main thread) waits for the previous task and sets state 1 before the
// next task starts. The task fills a LUT of its own; only a complete one is moved into `user_lut.lut`,
// and state 3 is stored after it. The main thread reads `lut` only in `render`, after it saw state 3,
// and no task runs then. So the main thread never reads a LUT being written, the state it sees after a
// `load_lut` is never the previous task's, and a failed load leaves the LUT in use as it was.
#include <exception>
#include <future>
#include <system_error>
#include <utility>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "color/icc/icc_profile.h"
#include "color/icc/icc_transform.h"
#include "color/icc/profile_lut.h"
#include "core/fs/path_parts.h"
#include "core/log/log_text.h"
#include "core/log/logger.h"
#include "core/strings/string_utils.h"

namespace kd {
namespace {

using kavo::core::string_utils::ends_with;

// The lattice size of a LUT baked from an .icc file.
constexpr unsigned icc_file_lut_size = 64;

// The sRGB-to-profile transform of an .icc file, run through the lattice; false when the file gives no
// usable profile.
bool bake_icc_file(const kavo::fbstring& path, kavo::color::lut& out) {
  const auto from = kavo::color::icc_profile::load_from_type(kavo::color::icc_profile_type::sRGB);
  const auto to = kavo::color::icc_profile::load_from_file(path);
  const auto transform = kavo::color::icc_transform::create(from, to, kavo::color::icc_image_format::rgb_f32);
  return kavo::color::make_profile_lut(transform, icc_file_lut_size, out);
}

// Fills `out` from the file at `path`, chosen by its suffix (case-sensitive); false, logged, when it
// gives no LUT.
bool read_lut_file(const kavo::fbstring& path, kavo::color::lut& out) {
  auto log = kavo::core::log();
  if (ends_with(path, ".cube")) {
    if (!out.load_slow(path, false)) {
      log->info("Could not load the LUT: {}", kavo::core::log_text(path));
      return false;
    }
    log->info("Loaded LUT [{}]: {}", out.get_lut_size(), kavo::core::log_text(path));
    return true;
  }
  if (ends_with(path, ".icc")) {
    if (!bake_icc_file(path, out)) {
      log->info("Could not load the LUT: {}", kavo::core::log_text(path));
      return false;
    }
    return true;
  }
  log->error("Unknown file type!");
  return false;
}

}  // namespace

bool MainView::load_lut(const kavo::fbstring& path) {
  // Two tasks never write `lut` at once, and the main thread must not take the previous task's state 3
  // for this load's.
  if (user_lut.lut_task.valid()) user_lut.lut_task.wait();
  user_lut.lut_state.store(1);
  user_lut.lut_name = kavo::fs::stem(path);
  try {
    user_lut.lut_task = std::async(std::launch::async, [this, path] { run_lut_task(path); });
  } catch (const std::system_error& e) {
    kavo::core::log()->error("Could not load the LUT: {} ({})", kavo::core::log_text(path), e.what());
    user_lut.lut_state.store(2);
  }
  return true;
}

void MainView::run_lut_task(const kavo::fbstring& path) {
  // Whatever happens here, the task ends in state 2 or 3: an exception left in the future would leave
  // the state at 1 (loading) for good, and the Display card's load button disabled with it.
  try {
    if (user_lut.lut_task_observer) user_lut.lut_task_observer(path);
    kavo::color::lut loaded;
    if (!read_lut_file(path, loaded)) {
      user_lut.lut_state.store(2);
      return;
    }
    user_lut.lut = std::move(loaded);
    user_lut.lut_state.store(3);
  } catch (const std::exception& e) {
    kavo::core::log()->error("Could not load the LUT: {} ({})",
                             kavo::core::log_text(path), kavo::core::log_text(e.what()));
    user_lut.lut_state.store(2);
  } catch (...) {
    kavo::core::log()->error("Could not load the LUT: {}", kavo::core::log_text(path));
    user_lut.lut_state.store(2);
  }
}

bool MainView::apply_loaded_lut() {
  if (user_lut.lut_state.load() != 3) return false;
  processing.frame_display.update_lut(user_lut.lut);
  user_lut.lut_enabled = true;
  user_lut.lut_state.store(4);
  return true;
}

void MainView::finish_lut_task() {
  if (user_lut.lut_task.valid()) user_lut.lut_task.wait();
}

}  // namespace kd
