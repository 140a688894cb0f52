/*
 * Copies and removes whole folder trees through open descriptors, and makes and recognises the
 * randomly named folders that copies are built in. copy_tree starts a recursion in which
 * copy_folder lists a folder and copy_entry handles one name, calling copy_folder again for a
 * subfolder. Source names are inspected and opened inside short reading_as scopes, while
 * everything written lies outside them, so the two sides can run with different rights. Each
 * failure fills a tree_failure and returns false up the recursion; what was already copied or
 * removed by then stays as it is, and cleaning up is left to the caller.
 */
#include "KavoDisplayCommon/plugin_installer/bundle_tree_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "KavoDisplayCommon/plugin_installer/bundle_links.h"

namespace kd {
namespace {

constexpr size_t copy_block_bytes = 1 << 16;
// One bit of the three is enough for target_mode to treat a file as executable.
constexpr mode_t executable_bits = S_IXUSR | S_IXGRP | S_IXOTH;
// Both make_fresh_folder_at and is_fresh_folder_name use this alphabet and length. If they came to
// differ, leftover copies would no longer be recognised.
constexpr char fresh_letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t fresh_length = 6;

// A descriptor closed on every way out.
struct owned_fd {
  int fd = -1;
  explicit owned_fd(int value) : fd(value) {}
  ~owned_fd() {
    if (fd >= 0) close(fd);
  }
  owned_fd(const owned_fd&) = delete;
  owned_fd& operator=(const owned_fd&) = delete;
};

// Always false, so that a caller can fill in the failure and return in one statement.
bool fail(tree_failure& failure, int error, const kavo::fbstring& what) {
  failure.error = error;
  failure.what = what + ": " + std::strerror(error);
  return false;
}

// The names in a folder, read once so that no walk runs over a folder it changes.
bool list_names(int folder, const source_reader& reader, std::vector<kavo::fbstring>& names, int& error) {
  int listing_fd = -1;
  {
    const reading_as identity(reader);
    // Opening "." gives a second descriptor with a read position of its own, so closing the
    // listing leaves the caller's `folder` open and usable.
    listing_fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (listing_fd < 0) {
    error = errno;
    return false;
  }
  DIR* listing = fdopendir(listing_fd);
  if (listing == nullptr) {
    error = errno;
    // fdopendir takes over the descriptor only when it succeeds, and closedir closes it then; here
    // it is still ours to close.
    close(listing_fd);
    return false;
  }
  // readdir returns null both at the end and on an error, and only errno tells the two apart, so
  // it must be zero before the loop.
  errno = 0;
  while (const dirent* entry = readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
  }
  error = errno;
  closedir(listing);
  return error == 0;
}

// With root_owned, a 0700 program becomes 0755 and a 0640 file 0644. Without it the mask drops the
// set-id and sticky bits, so 04755 becomes 0755.
mode_t target_mode(const struct stat& source, const copy_rules& rules) {
  if (!rules.root_owned) return source.st_mode & 0777;
  if (S_ISDIR(source.st_mode) || (source.st_mode & executable_bits) != 0) return 0755;
  return 0644;
}

// Works on the open descriptor, so the change reaches the very entry just written. Files and
// folders are created as 0600 and 0700, and fchmod, which the umask does not affect, gives them
// their final mode.
bool settle_owner_and_mode(int fd, const struct stat& source, const copy_rules& rules, const kavo::fbstring& path,
                           tree_failure& failure) {
  // The owner first: a change of owner clears set-id bits, and fchmod then sets exactly what is meant.
  if (rules.root_owned && fchown(fd, 0, 0) != 0) return fail(failure, errno, "cannot give " + path + " to root");
  if (fchmod(fd, target_mode(source, rules)) != 0) return fail(failure, errno, "cannot set the mode of " + path);
  return true;
}

// Needs no reading_as scope, since rights are checked when a file is opened, not at each read. The
// stop is looked at once per block, so a large file does not delay it for long.
bool copy_bytes(int from, int to, const kavo::fbstring& path, const copy_rules& rules, tree_failure& failure) {
  std::vector<char> block(copy_block_bytes);
  while (true) {
    if (rules.stop.stop_requested()) return fail(failure, ECANCELED, "stopped copying " + path);
    const ssize_t got = read(from, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(failure, errno, "cannot read " + path);
    if (got == 0) return true;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(to, block.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return fail(failure, errno, "cannot write the copy of " + path);
      // write may take less than it was given: of 65536 bytes it may take 40960, and the next
      // round then offers the remaining 24576.
      done += put;
    }
  }
}

// `depth`: how many folders below the bundle's top `source` lies.
bool copy_entry(int source, int target, const kavo::fbstring& name, const kavo::fbstring& path, int depth,
                const copy_rules& rules, tree_failure& failure);

// `depth` goes to the entries unchanged and grows only when copy_entry descends: a link at
// a/b/link is checked with depth 2, one directly in the top folder with 0. The path serves only
// the failure texts.
bool copy_folder(int source, int target, const kavo::fbstring& source_path, int depth, const copy_rules& rules,
                 tree_failure& failure) {
  std::vector<kavo::fbstring> names;
  int error = 0;
  if (!list_names(source, rules.reader, names, error)) return fail(failure, error, "cannot list " + source_path);
  for (const kavo::fbstring& name : names) {
    if (!copy_entry(source, target, name, source_path + "/" + name, depth, rules, failure)) return false;
  }
  return true;
}

bool copy_entry(int source, int target, const kavo::fbstring& name, const kavo::fbstring& path, int depth,
                const copy_rules& rules, tree_failure& failure) {
  if (rules.stop.stop_requested()) return fail(failure, ECANCELED, "stopped copying at " + path);
  struct stat status {};
  {
    const reading_as identity(rules.reader);
    if (fstatat(source, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return fail(failure, errno, "cannot inspect " + path);
  }
  if (S_ISLNK(status.st_mode)) {
    // One byte more than the expected length, because readlinkat cuts a long target without an
    // error. With st_size 12 the buffer holds 13: a result of 12 is whole, while 13 means the link
    // grew. A reported size of 0 falls back to PATH_MAX.
    std::vector<char> link(static_cast<size_t>(status.st_size > 0 ? status.st_size : PATH_MAX) + 1);
    ssize_t length = -1;
    {
      const reading_as identity(rules.reader);
      length = readlinkat(source, name.c_str(), link.data(), link.size());
    }
    if (length < 0) return fail(failure, errno, "cannot read the link " + path);
    if (static_cast<size_t>(length) >= link.size()) return fail(failure, ENAMETOOLONG, "the link " + path + " changed");
    const kavo::fbstring link_target(link.data(), static_cast<size_t>(length));
    if (!link_stays_in_bundle(link_target, depth))
      return fail(failure, EINVAL, "the link " + path + " -> " + link_target + " leads out of the bundle");
    if (symlinkat(link_target.c_str(), target, name.c_str()) != 0) return fail(failure, errno, "cannot copy the link " + path);
    // The flag changes the owner of the link itself; without it the call would act on what the
    // link points to.
    if (rules.root_owned && fchownat(target, name.c_str(), 0, 0, AT_SYMLINK_NOFOLLOW) != 0)
      return fail(failure, errno, "cannot give the link " + path + " to root");
    return true;
  }
  if (S_ISDIR(status.st_mode)) {
    int from_fd = -1;
    {
      const reading_as identity(rules.reader);
      from_fd = openat(source, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    const owned_fd from(from_fd);
    if (from.fd < 0) return fail(failure, errno, "cannot open " + path);
    // 0700 lets the process fill the folder while keeping others out until the final mode is set.
    if (mkdirat(target, name.c_str(), 0700) != 0) return fail(failure, errno, "cannot make the copy of " + path);
    const owned_fd to(openat(target, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (to.fd < 0) return fail(failure, errno, "cannot open the copy of " + path);
    if (!copy_folder(from.fd, to.fd, path, depth + 1, rules, failure)) return false;
    // Set last, so that a folder without write permission still takes its contents.
    return settle_owner_and_mode(to.fd, status, rules, path, failure);
  }
  if (!S_ISREG(status.st_mode)) {
    return fail(failure, EINVAL, path + " is a device, FIFO or socket, which a plugin bundle never holds");
  }
  int from_fd = -1;
  {
    const reading_as identity(rules.reader);
    // O_NONBLOCK: a name swapped for a FIFO since the check must not hang the copy.
    from_fd = openat(source, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  }
  const owned_fd from(from_fd);
  if (from.fd < 0) return fail(failure, errno, "cannot open " + path);
  struct stat opened {};
  // Device and inode together identify a file, so this proves that the opened file is the one
  // inspected above, and not another put under the name in between.
  if (fstat(from.fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != status.st_ino ||
      opened.st_dev != status.st_dev)
    return fail(failure, EAGAIN, path + " changed while it was copied");
  // O_EXCL makes an existing name an error, so nothing already in the target is overwritten or
  // written through.
  const owned_fd to(openat(target, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (to.fd < 0) return fail(failure, errno, "cannot make the copy of " + path);
  if (!copy_bytes(from.fd, to.fd, path, rules, failure)) return false;
  // Takes the mode from `opened`, the file whose bytes were read, rather than from the earlier
  // look at its name.
  return settle_owner_and_mode(to.fd, opened, rules, path, failure);
}

}  // namespace

bool copy_tree(int source, const kavo::fbstring& source_path, int target, const copy_rules& rules, tree_failure& failure) {
  struct stat status {};
  {
    const reading_as identity(rules.reader);
    if (fstat(source, &status) != 0) return fail(failure, errno, "cannot inspect " + source_path);
  }
  // Everything below expects a folder, whose entries are at depth 0.
  if (!S_ISDIR(status.st_mode)) return fail(failure, ENOTDIR, source_path);
  if (!copy_folder(source, target, source_path, 0, rules, failure)) return false;
  return settle_owner_and_mode(target, status, rules, source_path, failure);
}

// Works depth first, because a folder can be removed only once it is empty. A name that vanishes
// on the way (ENOENT) counts as removed, since the goal is only that it no longer exists. The
// first child that cannot be removed ends the walk, leaving the rest in place.
bool remove_tree_at(int parent, const kavo::fbstring& name, tree_failure& failure) {
  struct stat status {};
  if (fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return true;
    return fail(failure, errno, "cannot inspect " + name);
  }
  // A link lands here even when it points to a folder, as the status is that of the link itself,
  // so only the link goes.
  if (!S_ISDIR(status.st_mode)) {
    if (unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) return fail(failure, errno, "cannot remove " + name);
    return true;
  }
  {
    const owned_fd folder(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd < 0) return fail(failure, errno, "cannot open " + name);
    // A copy of a folder without write permission must still be removable by the user who made it.
    if ((status.st_mode & S_IRWXU) != S_IRWXU) fchmod(folder.fd, (status.st_mode & 07777) | S_IRWXU);
    std::vector<kavo::fbstring> names;
    int error = 0;
    if (!list_names(folder.fd, source_reader{}, names, error)) return fail(failure, error, "cannot list " + name);
    for (const kavo::fbstring& child : names) {
      tree_failure inner;
      if (!remove_tree_at(folder.fd, child, inner)) return fail(failure, inner.error, name + "/" + inner.what);
    }
  }
  if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return fail(failure, errno, "cannot remove " + name);
  return true;
}

// With a prefix of 8 characters a name must have exactly 14, and the search for a foreign
// character starts at index 8, just behind the prefix.
bool is_fresh_folder_name(const kavo::fbstring& name, const kavo::fbstring& prefix) {
  if (name.size() != prefix.size() + fresh_length || !name.starts_with(prefix)) return false;
  return name.find_first_not_of(fresh_letters, prefix.size()) == kavo::fbstring::npos;
}

bool names_in_folder(int folder, std::vector<kavo::fbstring>& names, tree_failure& failure) {
  int error = 0;
  if (list_names(folder, source_reader{}, names, error)) return true;
  return fail(failure, error, "cannot list the folder");
}

kavo::fbstring make_fresh_folder_at(int parent, const kavo::fbstring& prefix, tree_failure& failure) {
  std::random_device entropy;
  // sizeof counts the closing null, giving 63 for 62 characters, and the distribution includes its
  // upper bound, so the last index is 61.
  std::uniform_int_distribution<size_t> pick(0, sizeof(fresh_letters) - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    kavo::fbstring name = prefix;
    for (size_t i = 0; i < fresh_length; ++i) name += fresh_letters[pick(entropy)];
    // mkdirat checks and claims the name in one step, so two processes cannot both get it. Only a
    // taken name is worth another try; other errors would come back each time.
    if (mkdirat(parent, name.c_str(), 0700) == 0) return name;
    if (errno != EEXIST) {
      fail(failure, errno, "cannot make a folder for the copy");
      return {};
    }
  }
  fail(failure, EEXIST, "cannot find a free name for the copy");
  return {};
}

bool entry_exists_at(int parent, const kavo::fbstring& name) {
  struct stat status {};
  // errno is consulted only when fstatat failed, so a leftover value cannot matter.
  return fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

}  // namespace kd
