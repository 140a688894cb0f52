#pragma once
#include <string>

namespace kavo::test {

// A fresh folder under the system's temporary folder, removed with everything in it at destruction.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A name unique to this process and call, for stream ids, socket paths and the like; it holds
// $KAVO_TEST_RUN_ID when set.
std::string unique_name(const std::string& prefix);

}  // namespace kavo::test
