// The OpenCL path's error texts: the standard's names by code, and every write bounded by the render's
// text with no line break at its end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "OFX/src/cl/cl_error_text.h"

namespace {

// Checks how an OpenCL status code becomes text and how that text lands in a caller's buffer. The
// parameterised suite hands code and name pairs to cl_error_name; the two plain tests drive
// CheckError and write_cl_text with a roomy buffer and then a small one. They look at the returned
// flag, at the text written and at the bytes that must stay as they were.
struct named_code {
  int code;
  const char* name;
};

class cl_error_names : public ::testing::TestWithParam<named_code> {};

TEST_P(cl_error_names, follow_the_standard) { EXPECT_STREQ(cl_error_name(GetParam().code), GetParam().name); }

// The pairs sit on the edges of the named runs: -19 has a name and -20 has none, -63 has one and
// -64 has none. A positive code falls back to the same text.
INSTANTIATE_TEST_SUITE_P(codes, cl_error_names,
                         ::testing::Values(named_code{0, "CL_SUCCESS"}, named_code{-1, "CL_DEVICE_NOT_FOUND"},
                                           named_code{-8, "CL_MEM_COPY_OVERLAP"},
                                           named_code{-19, "CL_KERNEL_ARG_INFO_NOT_AVAILABLE"},
                                           named_code{-20, "Unspecified Error"},
                                           named_code{-30, "CL_INVALID_VALUE"},
                                           named_code{-36, "CL_INVALID_COMMAND_QUEUE"},
                                           named_code{-48, "CL_INVALID_KERNEL"},
                                           named_code{-63, "CL_INVALID_GLOBAL_WORK_SIZE"},
                                           named_code{-64, "Unspecified Error"},
                                           named_code{-1001, "Unspecified Error"}, named_code{5, "Unspecified Error"}));

TEST(cl_error_texts, are_written_whole_without_a_line_break) {
  char text[128];
  // With no zero byte in the buffer beforehand, the string comparison also proves that the
  // terminator is written.
  std::memset(text, 'x', sizeof(text));
  EXPECT_TRUE(CheckError(-36, "Unable to get the command queue", text, sizeof(text)));
  EXPECT_STREQ(text, "Unable to get the command queue [-36] - CL_INVALID_COMMAND_QUEUE");
  EXPECT_FALSE(CheckError(0, "nothing", text, sizeof(text)));
  // Success must leave the earlier error text in place.
  EXPECT_STREQ(text, "Unable to get the command queue [-36] - CL_INVALID_COMMAND_QUEUE");
}

// A text longer than its room (a build log of many KiB) is cut, and nothing past the room is written.
TEST(cl_error_texts, never_pass_their_capacity) {
  const std::string log(20000, 'L');
  struct room {
    char text[16];
    char guard[16];
  } r;
  std::memset(&r, 'g', sizeof(r));
  write_cl_text((log + "\n").c_str(), r.text, sizeof(r.text));
  EXPECT_EQ(std::string(r.text), std::string(15, 'L'));
  EXPECT_EQ(std::string(r.guard, sizeof(r.guard)), std::string(16, 'g'));
  std::memset(&r, 'g', sizeof(r));
  EXPECT_TRUE(CheckError(-11, log.c_str(), r.text, sizeof(r.text)));
  // 15 characters and the terminator fill the 16 bytes.
  EXPECT_EQ(std::strlen(r.text), 15u);
  EXPECT_EQ(std::string(r.guard, sizeof(r.guard)), std::string(16, 'g'));
  // Both trailing breaks must go, not just the last.
  write_cl_text("build failed\n\n", r.text, sizeof(r.text));
  EXPECT_STREQ(r.text, "build failed");
}

}  // namespace
