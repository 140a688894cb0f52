#pragma once
// Whose rights read the source bundle. The install helper runs as root for a user (pkexec names the user
// in PKEXEC_UID); reading the source with root's rights would let that user install, into a folder every
// user reads, files the user could not read. So the helper reads every source entry with the user's
// file-system identity (setfsuid, setfsgid and the user's groups), and the kernel refuses what the user
// may not read, at the moment it is opened.
#include <sys/types.h>

#include "core/fbstring.h"

namespace kd {

struct source_reader {
  bool as_user = false;  // false: the process's own rights
  uid_t uid = 0;
  gid_t gid = 0;
};

// The reader for PKEXEC_UID's text: digits only, a user the password database knows; the user's groups
// become the process's supplementary groups. False (with why) for anything else.
bool reader_for_pkexec_uid(const char* text, source_reader& reader, kavo::fbstring& why);

// While it lives, file-system calls of this thread check the reader's rights (a helper is single-threaded).
class reading_as {
 public:
  explicit reading_as(const source_reader& reader);
  ~reading_as();
  reading_as(const reading_as&) = delete;
  reading_as& operator=(const reading_as&) = delete;

 private:
  bool switched_ = false;
  uid_t saved_uid_ = 0;
  gid_t saved_gid_ = 0;
};

}  // namespace kd
