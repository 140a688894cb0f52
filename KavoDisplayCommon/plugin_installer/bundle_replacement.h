#pragma once
// Replacing the installed bundle without a moment in which a host finds half of one:
//  1. take the folder's update lock and remove a backup and the copies (of this naming) that earlier,
//     interrupted updates left behind;
//  2. copy the source into a fresh folder beside the installed bundle and compare the copy with the
//     source;
//  3. swap the copy and the installed bundle in one step (renameat2 RENAME_EXCHANGE), or, where the
//     file system cannot, move the installed bundle to the backup name and rename the copy into place
//     (with a plain rename where RENAME_NOREPLACE is unknown, as a first install does);
//  4. remove the old bundle.
// Every failure undoes what was done: before the swap the copy is removed and the installed bundle is as
// it was (with nothing installed before, nothing is left); a failed rename into place moves the backup
// back. No step follows a link at the destination.
#include <chrono>
#include <functional>
#include <stop_token>

#include "KavoDisplayCommon/plugin_installer/bundle_tree_ops.h"
#include "core/fbstring.h"

namespace kd {

// Another update holds the lock for as long as its copy takes: seconds, or a minute on a slow disk.
inline constexpr std::chrono::milliseconds default_lock_wait{60000};

// rename_noreplace is each rename that must not replace what it finds (renameat2 RENAME_NOREPLACE), which
// some file systems refuse as unknown; the others are the protocol's steps in their order.
enum class replace_step {
  lock,
  remove_stale_backup,
  copy,
  compare,
  exchange,
  move_aside,
  move_into_place,
  remove_backup,
  rename_noreplace,
};

struct replace_request {
  kavo::fbstring source_bundle;  // absolute and canonical, validated by the caller
  kavo::fbstring plugin_dir;     // the folder the bundle is installed in
  bool as_root = false;          // check the folder, make the copy root's (copy_rules)
  source_reader reader;          // whose rights read the source
  // Seam for tests: called before each step; a non-zero errno fails the step as if the system had.
  std::function<int(replace_step)> before_step;
  // How long to wait for another update's lock before giving up.
  std::chrono::milliseconds lock_wait = default_lock_wait;
  // A stop ends the wait for the lock and the copy; the replacement then undoes what it did.
  std::stop_token stop;
};

struct replace_result {
  bool replaced = false;
  // The failure was a refusal of permission that administrator rights would overcome.
  bool needs_admin_rights = false;
};

// Runs the whole replacement, logging one line per failure.
replace_result replace_bundle(const replace_request& request);

}  // namespace kd
