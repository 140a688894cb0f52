/*
 * Points XDG_DATA_HOME at the temporary folder before each test and restores it afterwards, so a
 * derived fixture with its own SetUp or TearDown has to call these too.
 */
#pragma once
// A fixture whose application-data folder is a fresh temporary one, so config.ini lives at
// <temp>/KavoDisplay/config.ini for the test's duration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace kd::test {

class config_home : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string, because the setenv below may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
  }
  void TearDown() override {
    // An empty optional means the variable was not set before, which differs from set but empty.
    if (saved_) setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
  }

  std::string folder() const { return home_.path() + "/KavoDisplay"; }
  std::string config_path() const { return folder() + "/config.ini"; }
  const std::string& home() const { return home_.path(); }

  void write_config(const std::string& bytes) const {
    std::filesystem::create_directories(folder());
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the caller goes on.
    std::ofstream(config_path(), std::ios::binary) << bytes;
  }
  static std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  kavo::test::temp_dir home_;
  std::optional<std::string> saved_;
};

}  // namespace kd::test
