#pragma once
// A server's own entry in the server directory: written whole into a temporary file, locked, and
// renamed into place, so a reader sees either the previous entry or the new one, never part of one.
// The exclusive lock is held for the entry's life; a rewrite locks the new file before its rename and
// lets go of the old file's lock only after it, so the entry's name is never found unlocked while the
// server runs. Removal (explicit or at destruction) unlinks the entry while it is still this one's.
#include <sys/types.h>

#include <string>

#include "platform/texture_share/entry_text.h"
#include "platform/texture_share/unique_fd.h"

namespace kavo::platform::texture_share {

class published_entry {
 public:
  published_entry() = default;
  ~published_entry() { remove(); }
  published_entry(const published_entry&) = delete;
  published_entry& operator=(const published_entry&) = delete;

  // Writes (or rewrites) the entry `fields` describe into the folder `dir_fd` leads to (borrowed: it
  // must outlive this entry). False, with a logged line, when the entry could not be written; a
  // rewrite that fails leaves the previous entry in place. With `failure` the reason goes there instead
  // of the log.
  bool publish(int dir_fd, const entry_fields& fields, std::string* failure = nullptr);
  void remove();
  bool published() const { return lock_.valid(); }

 private:
  int dir_fd_ = -1;
  std::string file_name_;
  unique_fd lock_;  // the entry file, held with LOCK_EX
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace kavo::platform::texture_share
