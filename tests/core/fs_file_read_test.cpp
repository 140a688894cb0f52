/*
 * Checks two file readers that share a name but follow different contracts. fs::read_file replaces
 * the buffer and empties it on failure, while core::utils::read_file inserts the file before what
 * the buffer holds, returns the byte count and changes nothing on failure. Buffers start with
 * marker bytes so that each effect shows.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "core/fs/file_read.h"
#include "tests/support/temp_dir.h"
#include "tests/support/prerequisite.h"

namespace {
using namespace kavo;

class file_read : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stream closes when SetUp returns, so its bytes are flushed before a test reads the file.
    std::ofstream out(dir.file("bytes"), std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    std::ofstream(dir.file("empty"), std::ios::binary);
  }
  test::temp_dir dir;
  // White space and a zero byte: nothing may be skipped or cut.
  const std::string content{"a b\n\t\0\xff z", 9};
};

TEST_F(file_read, fs_read_file_gives_every_byte_or_nothing) {
  fbvector<uint8_t> bytes{1, 2, 3};
  EXPECT_TRUE(fs::read_file(dir.file("bytes"), bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);

  EXPECT_TRUE(fs::read_file(dir.file("empty"), bytes));
  EXPECT_TRUE(bytes.empty());

  // A folder is the second failing case because on Linux it can be opened for reading, and only
  // the read itself fails.
  for (const auto& failing : {dir.file("missing"), dir.path()}) {
    bytes = {1, 2, 3};
    EXPECT_FALSE(fs::read_file(failing, bytes)) << failing;
    EXPECT_TRUE(bytes.empty()) << failing;
  }
}

TEST_F(file_read, utils_read_file_puts_the_file_in_front) {
  fbvector<uint8_t> bytes;
  EXPECT_EQ(core::utils::read_file(dir.file("bytes").c_str(), bytes), content.size());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);

  // With "!" already in the buffer, the result is the nine content bytes and then "!", but the
  // returned count is still 9.
  fbvector<uint8_t> tail{'!'};
  EXPECT_EQ(core::utils::read_file(dir.file("bytes").c_str(), tail), content.size());
  EXPECT_EQ(std::string(tail.begin(), tail.end()), content + "!");
}

TEST_F(file_read, utils_read_file_leaves_bytes_alone_when_it_cannot_read) {
  for (const auto& failing : {dir.file("missing"), dir.path()}) {
    fbvector<uint8_t> bytes{7, 8};
    EXPECT_EQ(core::utils::read_file(failing.c_str(), bytes), 0u) << failing;
    EXPECT_EQ(bytes, (fbvector<uint8_t>{7, 8})) << failing;
  }
  fbvector<uint8_t> bytes{7};
  EXPECT_EQ(core::utils::read_file(nullptr, bytes), 0u);
  EXPECT_EQ(bytes, fbvector<uint8_t>{7});
}

TEST_F(file_read, utils_read_file_refuses_4_gib_instead_of_truncating_the_size) {
  // A sparse file: its size is 4 GiB + 5, so a 32-bit size would claim 5 bytes.
  const auto path = dir.file("huge");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // The size is 4294967301 bytes; its low 32 bits are 5, which a truncated size would report as a
  // successful short read.
  const bool sized = ::ftruncate(fd, (int64_t{1} << 32) + 5) == 0;
  ::close(fd);
  KAVO_REQUIRE_PREREQUISITE(sized, "a temporary folder that holds a sparse 4 GiB file",
                            "point TMPDIR at a file system with sparse files (tmpfs, ext4)");
  fbvector<uint8_t> bytes{9};
  EXPECT_EQ(core::utils::read_file(path.c_str(), bytes), 0u);
  EXPECT_EQ(bytes, fbvector<uint8_t>{9});
}

}  // namespace
