#pragma once
// The file operations of a replacement, all relative to an open folder, never following a link: a name
// at the destination that turns out to be a link is replaced or refused, never written through.
#include <stop_token>
#include <vector>

#include "KavoDisplayCommon/plugin_installer/source_reader.h"
#include "core/fbstring.h"

namespace kd {

// Why an operation failed: errno and a text naming the path.
struct tree_failure {
  int error = 0;
  kavo::fbstring what;
};

struct copy_rules {
  // Root installs for every user: everything root's, folders and executables 0755, other files 0644,
  // no set-id bits. Otherwise the source's permission bits without set-id.
  bool root_owned = false;
  source_reader reader;
  std::stop_token stop;  // a stop fails the copy at the next entry or block
};

// Copies the contents of the folder `source` (an open descriptor; `source_path` names it in texts) into
// the empty folder `target`: folders, regular files, and links as links. A device, FIFO or socket in the
// source is refused: a bundle holds none, and copying one as root would plant it for every user. So is a
// link that leads out of the bundle (bundle_links.h). The modes of `target` itself are set from `source` too.
bool copy_tree(int source, const kavo::fbstring& source_path, int target, const copy_rules& rules, tree_failure& failure);

// Removes `name` in the folder `parent` and, when it is a folder, everything in it; links are removed, not
// followed. True when the name no longer exists.
bool remove_tree_at(int parent, const kavo::fbstring& name, tree_failure& failure);

// A fresh folder (mode 0700) in `parent`, named `prefix` and six fresh characters, as mkdtemp makes one but
// under the folder's descriptor; "" (with failure) when none could be made.
kavo::fbstring make_fresh_folder_at(int parent, const kavo::fbstring& prefix, tree_failure& failure);

// Whether `name` is one make_fresh_folder_at could have made with `prefix`.
bool is_fresh_folder_name(const kavo::fbstring& name, const kavo::fbstring& prefix);

// The names in `folder` ("." and ".." left out).
bool names_in_folder(int folder, std::vector<kavo::fbstring>& names, tree_failure& failure);

// Whether `name` exists in `parent` as itself (a link included). An error other than "no such entry"
// counts as existing, so that no step goes on believing a name is free.
bool entry_exists_at(int parent, const kavo::fbstring& name);

}  // namespace kd
