/*
 * Carries out one bundle replacement as a chain of steps, where the first step to return false
 * ends the chain. The steps hand work on through names kept in the object: make_copy sets
 * copy_name_, swap_into_place empties it and, when a bundle was installed before, sets old_name_,
 * which remove_old_bundle then deletes. The destructor's undo reads copy_name_ and
 * backup_holds_installed_ to learn what is left to put right, so each must change together with
 * the file operation it records. Renames and removals go by entry name, relative to the folder
 * descriptor that is opened and locked first.
 */
#include "KavoDisplayCommon/plugin_installer/bundle_replacement.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "KavoDisplayCommon/plugin_installer/bundle_compare.h"
#include "KavoDisplayCommon/plugin_installer/plugin_folder.h"
#include "KavoDisplayCommon/plugin_installer/plugin_names.h"
#include "core/log/logger.h"

namespace kd {
namespace {

// Only these two errors can set needs_admin_rights; a full disk (ENOSPC), for instance, does not,
// as more rights would not help.
bool is_permission_error(int error) { return error == EACCES || error == EPERM; }

// How a file system answers a renameat2 flag it does not have.
bool flags_unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// The protocol's state: what exists where, so the destructor knows what to undo on any way out.
class bundle_replacement {
 public:
  explicit bundle_replacement(const replace_request& request)
      : request_(request), destination_(request.plugin_dir + "/" + plugin_names::bundle) {}
  // The destructor's body runs before the members are destroyed, so undo still has folder_'s
  // descriptor and still holds the update lock while it renames and removes.
  ~bundle_replacement() { undo(); }
  bundle_replacement(const bundle_replacement&) = delete;
  bundle_replacement& operator=(const bundle_replacement&) = delete;

  replace_result run();

 private:
  bool step_fails(replace_step step);
  int rename_noreplace(const char* from, const char* to);
  bool take_folder();
  bool remove_stale_backup();
  // Always true: a copy left behind costs room, never correctness.
  bool remove_unfinished_copies();
  bool make_copy();
  bool copy_matches_source();
  bool swap_into_place();
  bool rename_into_place_beside_backup();
  void remove_old_bundle();
  void undo();
  // Returns false so that a step can record its error and leave in one statement; run reads the
  // value once the chain has stopped.
  bool failed(int error) {
    last_error_ = error;
    return false;
  }

  // A reference, not a copy: the request must outlive this object, as it does in replace_bundle,
  // where the object is local to the call.
  const replace_request& request_;
  // Goes into log texts only; the file operations name the bundle relative to folder_.
  const kavo::fbstring destination_;
  plugin_folder folder_;
  kavo::fbstring copy_name_;    // the fresh copy, while it is not in place
  kavo::fbstring old_name_;     // the installed bundle once swapped out, while it is not removed
  bool backup_holds_installed_ = false;  // the two-rename road moved the installed bundle aside
  bool in_place_ = false;
  int last_error_ = 0;
};

// Puts the hook's error into errno, so that callers handle it through the same path as a failed
// system call. Without a hook no step fails here.
bool bundle_replacement::step_fails(replace_step step) {
  if (!request_.before_step) return false;
  const int error = request_.before_step(step);
  if (error == 0) return false;
  errno = error;
  return true;
}

int bundle_replacement::rename_noreplace(const char* from, const char* to) {
  const int dir = folder_.fd();
  // The hook's error passes through the same test as the system's: EINVAL from the hook leads to
  // the check and plain rename below, while EACCES is returned as a failure.
  const int result = step_fails(replace_step::rename_noreplace) ? -1 : renameat2(dir, from, dir, to, RENAME_NOREPLACE);
  if (result == 0 || !flags_unsupported(errno)) return result;
  // The file system knows no RENAME_NOREPLACE (NFS, an old kernel): the check and a plain rename, which
  // the folder's lock keeps from meeting another update's.
  if (entry_exists_at(dir, to)) {
    // The errno RENAME_NOREPLACE itself gives for a taken name, so callers need not know which way
    // was used.
    errno = EEXIST;
    return -1;
  }
  return renameat(dir, from, dir, to);
}

replace_result bundle_replacement::run() {
  replace_result result;
  // The order carries the safety of the whole: cleaning up may start only under the lock, and a
  // copy is swapped in only after it has been compared.
  if (take_folder() && remove_stale_backup() && remove_unfinished_copies() && make_copy() && copy_matches_source() &&
      swap_into_place()) {
    remove_old_bundle();
    result.replaced = true;
    kavo::core::log()->info("Plugin copied {} -> {}", request_.source_bundle, destination_);
    return result;
  }
  // Already running as root, a permission error cannot be cured by asking for administrator
  // rights, so the flag stays false.
  result.needs_admin_rights = !request_.as_root && is_permission_error(last_error_);
  return result;
}

bool bundle_replacement::take_folder() {
  tree_failure failure;
  // The hook is asked before the folder is opened, so a failure it injects leaves no descriptor
  // and undo returns at once.
  if (step_fails(replace_step::lock)) failure = {errno, "the update lock: " + kavo::fbstring(std::strerror(errno))};
  else if (folder_.open(request_.plugin_dir, request_.as_root, failure) &&
           folder_.lock(request_.lock_wait, request_.stop, failure))
    return true;
  kavo::core::log()->error("PluginUpdater: {}", failure.what);
  return failed(failure.error);
}

bool bundle_replacement::remove_stale_backup() {
  tree_failure failure;
  if (!entry_exists_at(folder_.fd(), plugin_names::backup)) return true;
  if (!step_fails(replace_step::remove_stale_backup) && remove_tree_at(folder_.fd(), plugin_names::backup, failure))
    return true;
  kavo::core::log()->error("Could not remove the stale backup {}", request_.plugin_dir + "/" + plugin_names::backup);
  return failed(failure.error != 0 ? failure.error : errno);
}

bool bundle_replacement::remove_unfinished_copies() {
  // Under the lock no other update's copy exists, so every folder of the copies' naming is one that an
  // update killed mid-copy left behind.
  std::vector<kavo::fbstring> names;
  tree_failure failure;
  if (!names_in_folder(folder_.fd(), names, failure)) {
    kavo::core::log()->warn("PluginUpdater: cannot look for unfinished copies in {}: {}", request_.plugin_dir, failure.what);
    return true;
  }
  for (const kavo::fbstring& name : names) {
    struct stat status {};
    // Both the name and the type must match: a file or a link that happens to carry such a name is
    // left alone.
    if (!is_fresh_folder_name(name, plugin_names::copy_prefix) ||
        fstatat(folder_.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode))
      continue;
    const kavo::fbstring path = request_.plugin_dir + "/" + name;
    if (remove_tree_at(folder_.fd(), name, failure))
      kavo::core::log()->info("Removed the copy an interrupted update left at {}", path);
    else
      kavo::core::log()->warn("PluginUpdater: could not remove the copy an interrupted update left at {}: {}", path,
                              failure.what);
  }
  return true;
}

bool bundle_replacement::make_copy() {
  tree_failure failure;
  // Kept in the member from the start, so that undo also removes a copy that failed or was stopped
  // halfway.
  copy_name_ = make_fresh_folder_at(folder_.fd(), plugin_names::copy_prefix, failure);
  if (!copy_name_.empty() && !step_fails(replace_step::copy)) {
    int source_fd = -1;
    {
      // The identity covers only the opening of the source. The copy's folder, made with mode
      // 0700, is opened after the scope has ended, with the process's own rights.
      const reading_as identity(request_.reader);
      source_fd = open(request_.source_bundle.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    const int copy_fd = openat(folder_.fd(), copy_name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const copy_rules rules{request_.as_root, request_.reader, request_.stop};
    bool copied = false;
    if (source_fd < 0) failure = {errno, "cannot open " + request_.source_bundle + ": " + std::strerror(errno)};
    else if (copy_fd < 0) failure = {errno, "cannot open the copy: " + kavo::fbstring(std::strerror(errno))};
    else copied = copy_tree(source_fd, request_.source_bundle, copy_fd, rules, failure);
    if (source_fd >= 0) close(source_fd);
    if (copy_fd >= 0) close(copy_fd);
    if (copied) return true;
  } else if (!copy_name_.empty()) {
    failure = {errno, std::strerror(errno)};
  }
  kavo::core::log()->error("Could not copy {} -> {}: {}", request_.source_bundle, destination_, failure.what);
  kavo::core::log()->info("{} not updated", destination_);
  return failed(failure.error);
}

bool bundle_replacement::copy_matches_source() {
  bool match = false;
  if (!step_fails(replace_step::compare)) {
    // Both trees are read in this scope, the copy as well as the source. The copy has its final
    // owner and modes by now, because copy_tree sets them before it returns.
    const reading_as identity(request_.reader);
    match = bundle_contents_match(request_.source_bundle, request_.plugin_dir + "/" + copy_name_);
  }
  if (match) return true;
  kavo::core::log()->error("Plugin copy does not match {} -> {}!", request_.source_bundle, destination_);
  kavo::core::log()->info("{} not updated", destination_);
  // The comparison answers only yes or no, so a fixed EIO stands for every failure of this step,
  // and it never counts as a permission error.
  return failed(EIO);
}

bool bundle_replacement::swap_into_place() {
  const int dir = folder_.fd();
  if (!entry_exists_at(dir, plugin_names::bundle)) {
    // Nothing installed: the copy takes the name, unless something took it meanwhile.
    if (step_fails(replace_step::move_into_place) || rename_noreplace(copy_name_.c_str(), plugin_names::bundle) != 0) {
      const int error = errno;
      kavo::core::log()->error("Could not move the copy into place at {}: {}", destination_, std::strerror(error));
      kavo::core::log()->info("{} not updated", destination_);
      return failed(error);
    }
    copy_name_.clear();
    in_place_ = true;
    return true;
  }
  // One step, so a host scanning the folder always finds a whole bundle under the name.
  int exchanged = -1;
  // When the hook fails this step, exchanged stays -1 and errno holds the hook's error, so EINVAL,
  // for example, selects the two-rename road.
  if (!step_fails(replace_step::exchange)) {
    exchanged = renameat2(dir, copy_name_.c_str(), dir, plugin_names::bundle, RENAME_EXCHANGE);
  }
  if (exchanged == 0) {
    // The exchange left the old bundle under the copy's name, so that name now marks something to
    // remove as old, no longer an unused copy.
    old_name_ = copy_name_;
    copy_name_.clear();
    in_place_ = true;
    return true;
  }
  // Saved before the log calls, which may change errno.
  const int error = errno;
  // EXDEV: an overlay that cannot swap a folder of its lower layer.
  if (!flags_unsupported(error) && error != EXDEV) {
    kavo::core::log()->error("Could not swap the copy into place at {}: {}", destination_, std::strerror(error));
    kavo::core::log()->info("{} not updated", destination_);
    return failed(error);
  }
  return rename_into_place_beside_backup();
}

bool bundle_replacement::rename_into_place_beside_backup() {
  const int dir = folder_.fd();
  // A plain rename will do: remove_stale_backup has freed the backup name, and the lock keeps
  // other updates from taking it. From here until the second rename nothing stands under the
  // bundle's name.
  if (step_fails(replace_step::move_aside) || renameat(dir, plugin_names::bundle, dir, plugin_names::backup) != 0) {
    const int error = errno;
    kavo::core::log()->error("Could not move {} aside, leaving the installed plugin alone", destination_);
    return failed(error);
  }
  // Set before anything else can fail, since undo moves the backup back only when this is true.
  backup_holds_installed_ = true;
  if (step_fails(replace_step::move_into_place) ||
      rename_noreplace(copy_name_.c_str(), plugin_names::bundle) != 0) {
    const int error = errno;
    kavo::core::log()->error("Could not move the copy into place at {}: {}", destination_, std::strerror(error));
    kavo::core::log()->info("{} not updated", destination_);
    return failed(error);  // the destructor moves the backup back
  }
  copy_name_.clear();
  in_place_ = true;
  old_name_ = plugin_names::backup;
  backup_holds_installed_ = false;
  return true;
}

void bundle_replacement::remove_old_bundle() {
  // Empty after a first install, when nothing was swapped out.
  if (old_name_.empty()) return;
  const int dir = folder_.fd();
  // Under the backup name, so that an old bundle this update cannot remove is the next update's stale
  // backup rather than a stray folder.
  if (old_name_ != plugin_names::backup && renameat(dir, old_name_.c_str(), dir, plugin_names::backup) == 0)
    old_name_ = plugin_names::backup;
  tree_failure failure;
  // The new bundle is already in place, so a failure is only logged and run still reports success.
  // If the rename above failed too, the old folder keeps a name of the copies' pattern, which
  // remove_unfinished_copies looks for in a later update.
  if (step_fails(replace_step::remove_backup) || !remove_tree_at(dir, old_name_, failure)) {
    kavo::core::log()->info("Plugin installed, but the backup {} could not be removed", request_.plugin_dir + "/" + old_name_);
  }
  old_name_.clear();
}

void bundle_replacement::undo() {
  const int dir = folder_.fd();
  // The folder was never opened, so nothing can have been changed in it.
  if (dir < 0) return;
  if (backup_holds_installed_ && !in_place_) {
    // Must not replace: whatever has taken the bundle's name meanwhile stays, and the previous
    // bundle then remains under the backup name.
    if (rename_noreplace(plugin_names::backup, plugin_names::bundle) == 0) {
      kavo::core::log()->info("Restored the previously installed plugin");
    } else {
      kavo::core::log()->error("The previously installed plugin could not be restored, it is still at {}",
                               request_.plugin_dir + "/" + plugin_names::backup);
    }
  }
  // Non-empty only while the copy has not reached the bundle's name; after a successful swap there
  // is nothing to remove.
  if (!copy_name_.empty()) {
    tree_failure failure;
    if (!remove_tree_at(dir, copy_name_, failure))
      kavo::core::log()->error("Could not remove the unused copy {}: {}", request_.plugin_dir + "/" + copy_name_, failure.what);
  }
}

}  // namespace

// The result is formed before the local object is destroyed, so how undo fares shows only in the
// log.
replace_result replace_bundle(const replace_request& request) {
  bundle_replacement replacement(request);
  return replacement.run();
}

}  // namespace kd
