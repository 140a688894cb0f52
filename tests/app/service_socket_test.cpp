// The service socket marks the running instance: a second check-in is refused while the first holds
// it, a dead instance's socket is replaced, and the folder is ours alone.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "system/app_linux_gl/run/service_socket.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* name = "com.quorvel.KavoScopium.lptunnel";

class service_socket : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_) setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
  }
  std::string folder() const { return runtime_.path() + "/kavodisplay"; }

 private:
  kavo::test::temp_dir runtime_;
  std::optional<std::string> saved_;
};

TEST_F(service_socket, a_second_check_in_fails_while_the_first_holds_the_name) {
  kavo::shell::service_socket first, second;
  kavo::fbstring error;
  ASSERT_TRUE(kavo::shell::check_in_service_socket(name, first, error)) << error;
  EXPECT_EQ(first.path, folder() + "/" + name);
  struct stat info {};
  ASSERT_EQ(stat(folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  EXPECT_FALSE(kavo::shell::check_in_service_socket(name, second, error));
  EXPECT_NE(error.find("held by a running instance"), std::string::npos) << error;

  kavo::shell::check_out_service_socket(first);
  EXPECT_TRUE(kavo::shell::check_in_service_socket(name, second, error)) << error;
  kavo::shell::check_out_service_socket(second);
}

TEST_F(service_socket, the_socket_of_a_dead_instance_is_replaced) {
  kavo::shell::service_socket first;
  kavo::fbstring error;
  ASSERT_TRUE(kavo::shell::check_in_service_socket(name, first, error)) << error;
  close(first.fd);  // dies without removing its name
  kavo::shell::service_socket second;
  EXPECT_TRUE(kavo::shell::check_in_service_socket(name, second, error)) << error;
  kavo::shell::check_out_service_socket(second);
}

TEST_F(service_socket, no_runtime_folder_or_a_foreign_file_refuses) {
  kavo::shell::service_socket socket;
  kavo::fbstring error;
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_FALSE(kavo::shell::check_in_service_socket(name, socket, error));
  EXPECT_NE(error.find("XDG_RUNTIME_DIR"), std::string::npos) << error;
  SetUp();

  // A plain file with the name is nobody's socket: it is not removed.
  ASSERT_EQ(mkdir(folder().c_str(), 0700), 0);
  const std::string path = folder() + "/" + name;
  FILE* file = fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  fclose(file);
  EXPECT_FALSE(kavo::shell::check_in_service_socket(name, socket, error));
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
}

}  // namespace
