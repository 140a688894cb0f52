/*
 * Runs the .cube readers and the writer of the lookup table class against files made in a
 * temporary folder. Good files are compared with OpenColorIO's values or with the saved text,
 * while bad ones must make the load return false and log a given message. Most reader rules go
 * through a small table of two loaders, so both are held to the same cases; the line grammar and
 * the round trips use the line reader alone. The last part changes files under an open reader,
 * where the order of open, cut and read decides the result.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <thread>

#include "color/lut/cube_text_file.h"
#include "color/lut/lut.h"
#include "tests/color/cube_fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/sanitizers.h"

namespace kavo::color {
namespace {

using loader = bool (*)(lut&, const std::string&);
// These wrappers give two member functions one plain signature, so a table can hold them and a
// test can compare the pointers.
bool by_lines(lut& l, const std::string& path) { return l.load_slow(path, false); }
bool by_mmap(lut& l, const std::string& path) { return l.load_mmap(path, false); }

struct reader_case {
  // Also the expected log prefix: the bad-file test looks for "Lut::" plus this name, so it must
  // match what the loader logs.
  const char* name;
  loader load;
};
const reader_case readers[] = {{"load_slow", by_lines}, {"load_mmap", by_mmap}};

TEST(cube_reader, files_in_every_layout_agree_with_opencolorio_at_the_lattice_points) {
  KAVO_SKIP_UNDER_THREAD_SANITIZER();
  const test::cube_layout layouts[] = {
      {2, false, false, false, false},
      {17, true, true, true, true},
      {33, false, true, true, true},
      {65, true, false, false, true},
  };
  test::temp_dir dir;
  for (const auto& layout : layouts) {
    const std::string path = dir.file("lattice_" + std::to_string(layout.size) + ".cube");
    test::write_text_file(path, test::cube_text(layout, test::cube_values(layout)));
    // Asked once per layout and used for both readers, since each call starts a Python process.
    const auto expected = test::ocio_lattice(path, layout.size);
    ASSERT_FALSE(expected.empty()) << "OpenColorIO could not evaluate " << path;
    for (const auto& reader : readers) {
      SCOPED_TRACE(std::string(reader.name) + " N=" + std::to_string(layout.size));
      lut table;
      ASSERT_TRUE(reader.load(table, path));
      ASSERT_EQ(table.get_lut_size(), layout.size);
      const auto& values = table.get_lut_data();
      // Must hold before the loop below, which indexes expected by the positions in values.
      ASSERT_EQ(values.size(), expected.size());
      double worst = 0;
      for (size_t i = 0; i < values.size(); ++i) worst = std::max(worst, std::fabs(double(values[i]) - expected[i]));
      // The text carries seven significant digits, so a value up to 1.5 is off by at most 5e-7
      // from printing. The bound leaves room for that and for float arithmetic in the peer, but
      // not for a swapped channel or a shifted point.
      EXPECT_LT(worst, 1e-5);
    }
  }
}

// Compares the two texts and not the floats, because the first save rounds to the printed
// decimals. Once rounded, a value has to survive load and save unchanged: 0.123456 must come back
// as 0.123456.
TEST(cube_reader, saved_lattice_loads_back_and_saves_byte_identical) {
  KAVO_SKIP_UNDER_THREAD_SANITIZER();
  test::temp_dir dir;
  const test::cube_layout layout{33, false, false, false, true};
  const auto values = test::cube_values(layout);
  ASSERT_TRUE(lut::save(values, 33, dir.file("first.cube"), 3, "round trip"));
  lut table;
  ASSERT_TRUE(table.load_slow(dir.file("first.cube"), false));
  ASSERT_TRUE(lut::save(table.get_lut_data(), 33, dir.file("second.cube"), 3, "round trip"));
  EXPECT_EQ(test::read_text_file(dir.file("first.cube")), test::read_text_file(dir.file("second.cube")));
}

TEST(cube_reader, save_writes_the_documented_layout_and_drops_alpha) {
  test::temp_dir dir;
  lut identity;
  identity.create_identity(2);
  // Four floats a point go in, 32 for the 8 points, and three a line come out. A writer that
  // stepped by three would put the alpha of the first point into the red of the second.
  ASSERT_TRUE(lut::save(identity.get_lut_data_rgba(), 2, dir.file("rgba.cube"), 4, "abc"));
  EXPECT_EQ(test::read_text_file(dir.file("rgba.cube")),
            "\nTITLE \"abc\"\n\nLUT_3D_SIZE 2\n\n"
            "0.000000 0.000000 0.000000\n1.000000 0.000000 0.000000\n0.000000 1.000000 0.000000\n"
            "1.000000 1.000000 0.000000\n0.000000 0.000000 1.000000\n1.000000 0.000000 1.000000\n"
            "0.000000 1.000000 1.000000\n1.000000 1.000000 1.000000\n");
  lut back;
  ASSERT_TRUE(back.load_slow(dir.file("rgba.cube"), false));
  // Exact equality is fair here, since the identity of size 2 holds only 0 and 1, which print and
  // parse without loss.
  EXPECT_EQ(back.get_lut_data(), identity.get_lut_data());
}

TEST(cube_reader, save_reports_what_it_cannot_write) {
  test::temp_dir dir;
  lut identity;
  identity.create_identity(2);
  struct save_case {
    std::string path;
    unsigned size;
    const char* error;
  };
  // /dev/full can be opened but fails when data reaches it, so a writer that checks only the open
  // would report success. The size 300 case hands over a bare pointer to 24 floats, so the range
  // has to be checked before the lattice is read.
  const save_case cases[] = {
      {dir.file("missing/folder/x.cube"), 2, "Lut::save: cannot open"},
      {"/dev/full", 2, "Lut::save: cannot write /dev/full"},
      {dir.file("big.cube"), 300, "Lut::save: lattice size 300 outside 2..256"},
      {"", 2, "Lut::save: nothing to write"},
  };
  for (const auto& c : cases) {
    test::log_capture log;
    EXPECT_FALSE(lut::save(identity.get_lut_data().data(), c.size, c.path, 3, "t")) << c.path;
    EXPECT_TRUE(log.contains(c.error)) << log.text();
  }
  test::log_capture log;
  // This overload receives the container and can count: size 3 needs 81 floats and the identity of
  // size 2 has 24.
  EXPECT_FALSE(lut::save(identity.get_lut_data(), 3, dir.file("short.cube"), 3, "t"));
  EXPECT_TRUE(log.contains("fewer than a lattice of 3 needs")) << log.text();
}

// Writes the lattice indices themselves as colours, red fastest. For n = 2 that is the identity,
// from "0 0 0", "1 0 0" to "1 1 1"; for larger n the values run up to n - 1. No size line is
// included, so callers put their own header first.
std::string lattice_lines(unsigned n) {
  std::string text;
  for (unsigned b = 0; b < n; ++b)
    for (unsigned g = 0; g < n; ++g)
      for (unsigned r = 0; r < n; ++r) text += std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + "\n";
  return text;
}

TEST(cube_reader, bad_files_fail_cleanly_with_their_error_line) {
  test::temp_dir dir;
  const std::string good_2 = lattice_lines(2);
  // "0 1 1" is the seventh of eight lines, so six lines remain: the 18 of 24 values that the error
  // has to name.
  const std::string truncated = good_2.substr(0, good_2.rfind("0 1 1"));
  struct bad_case {
    const char* name;
    std::string text;  // written to a file unless `path` is given
    std::string path;
    // A part of the message is enough, and each reader has its own field so that their wording may
    // differ.
    const char* slow_error;
    const char* mmap_error;
  };
  // Each text has one fault, mostly with the full set of eight points after it, so a reader that
  // overlooks the fault would load the file and fail the test. 4294967296 is 2^32, which becomes 0
  // if cut to 32 bits, and 1e39 is a valid double above the float maximum of about 3.4e38. The
  // last three rows name a path, and nothing is written for them.
  const bad_case cases[] = {
      {"fractional size", "LUT_3D_SIZE 2.5\n" + good_2, "", "invalid size line", "invalid size line"},
      {"size and a word", "LUT_3D_SIZE 2 points\n" + good_2, "", "invalid size line", "invalid size line"},
      {"size without digits", "LUT_3D_SIZE two\n" + good_2, "", "invalid size line", "invalid size line"},
      {"size 300", "LUT_3D_SIZE 300\n" + good_2, "", "lattice size 300 outside 2..256", "lattice size 300 outside"},
      {"size 1", "LUT_3D_SIZE 1\n0 0 0\n", "", "lattice size 1 outside 2..256", "lattice size 1 outside"},
      {"huge size", "LUT_3D_SIZE 4294967296\n" + good_2, "", "outside 2..256", "outside 2..256"},
      {"truncated data", "LUT_3D_SIZE 2\n" + truncated, "", "18 of 24 lattice values", "18 of 24 lattice values"},
      {"1D only", "LUT_1D_SIZE 4\n0 0 0\n0.3 0.3 0.3\n0.6 0.6 0.6\n1 1 1\n", "", "1D shaper blocks are not supported",
       "1D shaper blocks are not supported"},
      {"1D shaper before 3D", "LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n0 0 0\n1 1 1\n" + good_2, "",
       "1D shaper blocks are not supported", "1D shaper blocks are not supported"},
      {"1D shaper after 3D size", "LUT_3D_SIZE 2\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n" + good_2, "",
       "1D shaper blocks are not supported", "1D shaper blocks are not supported"},
      {"no size line", good_2, "", "no LUT_3D_SIZE line", "no LUT_3D_SIZE line"},
      {"empty file", "", "", "no LUT_3D_SIZE line", "no LUT_3D_SIZE line"},
      {"a NaN value", "LUT_3D_SIZE 2\n0.5 NaN 0.25\n" + good_2, "", "not a finite number", "not a finite number"},
      {"minus infinity", "LUT_3D_SIZE 2\n0.5 -inf 0.25\n" + good_2, "", "not a finite number", "not a finite number"},
      {"beyond float range", "LUT_3D_SIZE 2\n1e39 0 0\n" + good_2, "", "not a finite number", "not a finite number"},
      {"domain of two values", "DOMAIN_MIN 0 0\nLUT_3D_SIZE 2\n" + good_2, "", "invalid domain line",
       "invalid domain line"},
      {"domain not a number", "LUT_3D_SIZE 2\nDOMAIN_MAX 1 nan 1\n" + good_2, "", "invalid domain line",
       "invalid domain line"},
      {"empty domain", "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 0 1\nLUT_3D_SIZE 2\n" + good_2, "",
       "DOMAIN_MAX must lie above DOMAIN_MIN", "DOMAIN_MAX must lie above DOMAIN_MIN"},
      {"a folder", "", dir.path(), "(is a folder)", "(is a folder)"},
      {"/dev/zero", "", "/dev/zero", "(not a regular file)", "(not a regular file)"},
      {"missing file", "", dir.file("missing.cube"), "failed to open file", "failed to open file"},
  };
  int index = 0;
  for (const auto& c : cases) {
    std::string path = c.path;
    if (path.empty()) {
      // The counter moves only for written files, which gives each text its own name. The empty
      // file case comes here too, as it has no path, and is written with zero bytes.
      path = dir.file("bad_" + std::to_string(index++) + ".cube");
      test::write_text_file(path, c.text);
    }
    for (const auto& reader : readers) {
      const char* error = reader.load == by_lines ? c.slow_error : c.mmap_error;
      SCOPED_TRACE(std::string(reader.name) + ": " + c.name);
      // Made anew for each reader, so a message from the first cannot satisfy the check on the
      // second.
      test::log_capture log;
      lut table;
      EXPECT_FALSE(reader.load(table, path));
      EXPECT_TRUE(log.contains(std::string("Lut::") + reader.name + ": ")) << log.text();
      EXPECT_TRUE(log.contains(error)) << log.text();
    }
  }
}

TEST(cube_reader, a_refused_size_does_not_reuse_the_previous_lattice_size) {
  test::temp_dir dir;
  test::write_text_file(dir.file("good.cube"), "LUT_3D_SIZE 2\n" + lattice_lines(2));
  // The keyword stands without a number, but eight points follow. If the size 2 of the first load
  // were still in force, this file would load.
  test::write_text_file(dir.file("bad.cube"), "LUT_3D_SIZE\n" + lattice_lines(2));
  lut table;
  ASSERT_TRUE(table.load_slow(dir.file("good.cube"), false));
  EXPECT_FALSE(table.load_slow(dir.file("bad.cube"), false));
  // The path follows the latest attempt, even a refused one.
  EXPECT_EQ(table.get_path(), dir.file("bad.cube"));
}

// Each row puts one data line first in a 2-point file whose eight identity lines follow.
TEST(cube_reader, data_line_grammar_of_the_line_reader) {
  // Where the extra line ends up: as point 0 with the identity moved back by one, nowhere, or as
  // the reason the whole load fails. When it is stored the file has nine points for a lattice of
  // eight, and the last one is left unread.
  enum outcome { stored, skipped, refused };
  struct line_case {
    const char* line;
    outcome result;
    float r, g, b;
    const char* log_text;
  };
  // A number ends where it can't go on, so "0.1-0.2 0.3" gives three values, while a comma or a
  // plus sign stops the scan after one. Numbers past the third are dropped. The first word matters
  // too: a line starting with "inf" is passed over as text, but one starting with "nan" refuses
  // the file, as does "Inf" in second place.
  const line_case cases[] = {
      {"0.5 0.25 0.125 9", stored, 0.5f, 0.25f, 0.125f, nullptr},
      {"1e-1\t-2.5E+0 .75\r", stored, 0.1f, -2.5f, 0.75f, nullptr},
      {"0.1-0.2 0.3", stored, 0.1f, -0.2f, 0.3f, nullptr},
      {"inf 0 0", skipped, 0, 0, 0, "ignoring line: inf 0 0"},
      {"+0.5 0 0", skipped, 0, 0, 0, "ignoring line: +0.5 0 0"},
      {"0.5 0.25", skipped, 0, 0, 0, "Parsing error (got 2 values): 0.5 0.25"},
      {"0.5,0.25,0.125", skipped, 0, 0, 0, "Parsing error (got 1 values)"},
      {"0.5 +0.25 0.125", skipped, 0, 0, 0, "Parsing error (got 1 values)"},
      // A lattice point without a colour: the 8-bit lookups and the GPU could not use it.
      {"nan NaN nan", refused, 0, 0, 0, "not a finite number in"},
      {"0.5 Inf 0.25", refused, 0, 0, 0, "not a finite number in"},
  };
  test::temp_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    test::write_text_file(dir.file("line.cube"), std::string("LUT_3D_SIZE 2\n") + c.line + "\n" + lattice_lines(2));
    test::log_capture log;
    lut table;
    EXPECT_EQ(table.load_slow(dir.file("line.cube"), false), c.result != refused);
    const auto& v = table.get_lut_data();
    if (c.result == stored) {
      EXPECT_FLOAT_EQ(v[0], c.r);
      EXPECT_FLOAT_EQ(v[1], c.g);
      EXPECT_FLOAT_EQ(v[2], c.b);
      EXPECT_FLOAT_EQ(v[3], 0.0f);  // the identity's first point follows
    } else if (c.result == skipped) {
      // Red of the second point tells the two outcomes apart: 1 if the identity starts at point 0,
      // 0 if it was pushed back by the extra line.
      EXPECT_FLOAT_EQ(v[3], 1.0f);  // the identity's second point is in its place
    }
    if (c.log_text != nullptr) {
      EXPECT_TRUE(log.contains(c.log_text)) << log.text();
    }
  }
}

// Only a keyword line gives the size: a comment or a title that mentions the keyword must not set the
// lattice (a wrong size reads the data as another lattice, colours off by up to 254 codes).
TEST(cube_reader, size_line_rules_of_the_two_readers) {
  struct size_case {
    const char* name;
    std::string header;
    unsigned size;  // 0: refused
  };
  // The data always suits size 2. Taking 17 from the comment would ask for 4913 points and 8 from
  // the title for 512, so either mistake fails the load. The first size line wins over a later
  // one, and a trailing comment is accepted although a plain word after the number is refused in
  // the bad-file test.
  const size_case cases[] = {
      {"comment above the size line", "# LUT_3D_SIZE 17\nLUT_3D_SIZE 2\n", 2},
      {"title holding the keyword", "TITLE \"LUT_3D_SIZE 8\"\nLUT_3D_SIZE 2\n", 2},
      {"indented, tab, CR", "  \tLUT_3D_SIZE\t2\r\n", 2},
      {"minus sign", "LUT_3D_SIZE -2\r\n", 0},
      {"number then a comment", "LUT_3D_SIZE 2 # two\n", 2},
      {"a second size line", "LUT_3D_SIZE 2\nLUT_3D_SIZE 3\n", 2},
  };
  test::temp_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_text_file(dir.file("size.cube"), c.header + lattice_lines(2));
    for (const auto& reader : readers) {
      // Adds to the trace of the case above, so a failure names both the header and the reader.
      SCOPED_TRACE(reader.name);
      lut table;
      EXPECT_EQ(reader.load(table, dir.file("size.cube")), c.size != 0);
      if (c.size != 0) {
        EXPECT_EQ(table.get_lut_size(), c.size);
      }
    }
  }
}

// A LUT rewritten in a scanned folder can shrink between a reader's open and its reads.
TEST(cube_reader, a_file_cut_short_after_it_was_opened_reads_as_shrunk) {
  test::temp_dir dir;
  const std::string path = dir.file("cut.cube");
  test::write_text_file(path, "LUT_3D_SIZE 2\n" + lattice_lines(2));
  cube_text_file file(path);
  ASSERT_TRUE(file.is_open());
  // The size line with its newline takes 14 bytes and the first point 6, so a cut at 20 leaves two
  // lines of the 62-byte file.
  ASSERT_EQ(::truncate(path.c_str(), 20), 0);
  std::string_view line;
  int lines = 0;
  while (file.lines().next(line)) ++lines;
  EXPECT_EQ(lines, 2);  // "LUT_3D_SIZE 2" and the start of "0 0 0"
  EXPECT_TRUE(file.shrank());

  // Opened after the cut, so its 20 bytes are the full file as this reader knows it, though the
  // lattice lacks seven points.
  cube_text_file whole(path);
  while (whole.lines().next(line)) {
  }
  EXPECT_FALSE(whole.shrank()) << "a short file that did not change is no shrunk file";
}

// Cut to nothing while a reader is at it, as an editor that truncates before it writes: the load ends
// with its error line. (A mapped file ends the process with SIGBUS here.) The cut follows the
// reader's open, seen in this process's descriptors; a load that finished first, or that found the
// file empty already, is tried again.
TEST(cube_reader, a_file_truncated_while_it_is_read_fails_with_an_error_line) {
  test::temp_dir dir;
  const std::string path = dir.file("rewritten.cube");
  // 65 points a side make 274625 lines, which keeps a reader busy long enough for the other thread
  // to cut the file.
  const std::string text = "LUT_3D_SIZE 65\n" + lattice_lines(65);
  // Compares the target of each open descriptor with path. The kernel reports absolute paths with
  // links resolved, so path must have that form or the file is never found. If the folder can't be
  // listed the answer is false and the caller keeps polling.
  const auto reader_has_it_open = [&path] {
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr) return false;
    bool open = false;
    char target[PATH_MAX];
    while (const dirent* entry = ::readdir(fds)) {
      const std::string link = std::string("/proc/self/fd/") + entry->d_name;
      // readlink adds no terminating zero, so the string below is built from the returned length.
      const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
      if (length > 0 && std::string(target, static_cast<size_t>(length)) == path) open = true;
    }
    ::closedir(fds);
    return open;
  };
  int cut_while_read = 0;
  // One landed cut, by either reader, is enough to end the attempts; the inner loop still finishes
  // its round.
  for (int attempt = 0; attempt < 10 && cut_while_read == 0; ++attempt) {
    for (const auto& reader : readers) {
      // Written again each time because the last cut emptied it. The writing stream is closed on
      // return, before the cutter starts, so the descriptor it finds is the reader's.
      test::write_text_file(path, text);
      std::atomic<bool> done{false};
      std::thread cutter([&] {
        // Spins without sleeping to hit the short time between open and last read. The done flag
        // ends it if the load was over before the descriptor was seen.
        while (!done.load() && !reader_has_it_open()) {
        }
        if (!done.load()) {
          EXPECT_EQ(::truncate(path.c_str(), 0), 0);
        }
      });
      test::log_capture log;
      lut table;
      const bool loaded = reader.load(table, path);
      // Has to come before the join, or a cutter that never saw the file open would wait forever.
      done.store(true);
      cutter.join();
      if (loaded) continue;  // read whole before the cut
      // Cut between the open and the size read: the reader saw an empty file, not a shrinking one.
      if (log.contains("full size 0")) continue;
      SCOPED_TRACE(reader.name);
      EXPECT_TRUE(log.contains(std::string("Lut::") + reader.name + ": " + path + " shrank while it was read"))
          << log.text();
      ++cut_while_read;
    }
  }
  EXPECT_GT(cut_while_read, 0) << "no cut landed while a file was read";
}

TEST(cube_reader, lines_after_the_last_point_are_not_read) {
  test::temp_dir dir;
  // Eight points fill the lattice, so the 1D size line after them goes unseen; the same keyword
  // before the data makes the load fail in the bad-file test.
  test::write_text_file(dir.file("long.cube"), "LUT_3D_SIZE 2\n" + lattice_lines(2) + "LUT_1D_SIZE 2\n5 5 5\n");
  for (const auto& reader : readers) {
    lut table;
    EXPECT_TRUE(reader.load(table, dir.file("long.cube"))) << reader.name;
  }
}

}  // namespace
}  // namespace kavo::color
