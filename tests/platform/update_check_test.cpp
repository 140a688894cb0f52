// The update check's parts: the order of versions, what an appcast's newest item is, and a check
// against a local web server (newer, same, unreadable, refused, silent, cancelled), and the controller's
// one check at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "platform/updater/appcast_reader.h"
#include "platform/updater/feed_download.h"
#include "platform/updater/update_check.h"
#include "platform/updater/updater.h"
#include "platform/updater/version_order.h"
#include "tests/platform/feed_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_until.h"

namespace {

namespace updater = kavo::platform::updater;
using namespace std::chrono_literals;

TEST(version_order, compares_every_component_and_pads_the_shorter_with_zeros) {
  const struct {
    const char* a;
    const char* b;
    int order;  // the sign of compare(a, b)
  } rows[] = {
      {"2.0.36", "2.0.35", 1},   {"2.0.35", "2.0.35", 0},   {"2.0.35", "2.0.36", -1},
      {"2.0.10", "2.0.9", 1},    {"2.1", "2.0.99", 1},      {"3.0.0", "2.99.99", 1},
      {"2.0", "2.0.0", 0},       {"2.0.35.1", "2.0.35", 1}, {"2.0.35", "2.0.35.0.0", 0},
      {" 2.0.36\n", "2.0.35", 1}, {"007.1", "7.1", 0},      {"18446744073709551615", "18446744073709551614", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
    const auto a = updater::parse_version(row.a);
    const auto b = updater::parse_version(row.b);
    ASSERT_TRUE(a && b);
    const int order = updater::compare_versions(*a, *b);
    // Only the sign of the result is checked, reduced to -1, 0 or 1, so compare_versions may
    // return any magnitude.
    EXPECT_EQ((order > 0) - (order < 0), row.order);
  }
}

// Blanks are accepted around a version but not inside it, as "2.0 .1" shows, and an empty
// component is refused at the start, in the middle and at the end. The last text is 2^64, one more
// than the largest component accepted above: it must be refused, not wrapped round to 0.
TEST(version_order, anything_but_dotted_numbers_is_not_a_version) {
  for (const char* text : {"", "  ", "v2.0.36", "2.0.36b1", "2..0", "2.0.", ".2", "2.0 .1", "-1.0", "2,0",
                           "18446744073709551616"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(updater::parse_version(text).has_value());
  }
}

// Wraps items in a channel that has a title and a link of its own. The rows that expect an empty
// link therefore also show that the channel's link is never taken for an item's. The items may use
// the "kd" prefix because the root element binds it.
std::string appcast(const std::string& items) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<rss version=\"2.0\" xmlns:kd=\"https://updates.test/ns\">\n<channel>\n<title>KavoDisplay</title>\n"
         "<link>https://updates.test/channel</link>\n" +
         items + "</channel>\n</rss>\n";
}

// Each row holds one rule of precedence: the highest version wins whatever its position, a version
// element beats the enclosure's attribute (2.2 is read although the attribute says 9.9), and the
// item's link beats the enclosure's url. An item without a link still counts and gives an empty
// one. Only an unprefixed link directly below the item is its link.
TEST(appcast_reader, the_newest_item_is_the_highest_version_with_its_link) {
  const struct {
    const char* name;
    std::string document;
    const char* version;
    const char* link;
  } rows[] = {
      {"version element and link",
       appcast("<item><kd:version>2.0.36</kd:version><link>https://updates.test/2.0.36</link></item>"), "2.0.36",
       "https://updates.test/2.0.36"},
      {"the highest version, not the first item",
       appcast("<item><kd:version>2.0.9</kd:version><link>https://a</link></item>"
               "<item><kd:version>2.0.10</kd:version><link>https://b</link></item>"
               "<item><kd:version>2.0.2</kd:version><link>https://c</link></item>"),
       "2.0.10", "https://b"},
      {"the enclosure's attribute and url",
       appcast("<item><enclosure url=\"https://updates.test/kd.tar.gz\" kd:version=\"2.1.0\" length=\"1\"/></item>"),
       "2.1.0", "https://updates.test/kd.tar.gz"},
      {"the element before the attribute, the link before the url",
       appcast("<item><link>https://updates.test/notes</link><kd:version>2.2</kd:version>"
               "<enclosure url=\"https://updates.test/kd.tar.gz\" kd:version=\"9.9\"/></item>"),
       "2.2", "https://updates.test/notes"},
      {"whitespace around the texts",
       appcast("<item>\n  <kd:version>\n    2.0.40\n  </kd:version>\n  <link>\n https://x \n</link>\n</item>"),
       "2.0.40", "https://x"},
      {"items without a readable version left out",
       appcast("<item><kd:version>3.0beta</kd:version><link>https://beta</link></item>"
               "<item><link>https://none</link></item><item><kd:version>2.0.1</kd:version></item>"),
       "2.0.1", ""},
      {"a link nested deeper is not the item's",
       appcast("<item><kd:version>2.0.5</kd:version><description><link>https://deep</link></description></item>"),
       "2.0.5", ""},
      {"a prefixed link is not the item's",
       appcast("<item><kd:version>2.0.6</kd:version><kd:link>https://other</kd:link></item>"), "2.0.6", ""},
      {"a link of another scheme is kept as written",
       appcast("<item><kd:version>2.0.7</kd:version><link>file:///etc/passwd</link></item>"), "2.0.7",
       "file:///etc/passwd"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const updater::appcast_reading reading = updater::read_appcast(row.document);
    // An assertion, because the lines below dereference the optional.
    ASSERT_TRUE(reading.newest.has_value()) << reading.error;
    EXPECT_EQ(reading.newest->version, row.version);
    EXPECT_EQ(reading.newest->link, row.link);
    EXPECT_EQ(reading.error, "");
  }
}

// Two kinds of failure are kept apart: text that is not well-formed XML gives the parser's
// message, while well-formed XML without a usable item, such as a network's sign-in page, gives
// "no item". The row cut to 150 characters ends inside the channel's own link, before its item
// begins.
TEST(appcast_reader, a_document_without_a_readable_item_says_why) {
  const struct {
    const char* name;
    std::string document;
    const char* error_holds;
  } rows[] = {
      {"not XML", "this is not a feed", "syntax error"},
      {"cut short", appcast("<item><kd:version>2.0.36</kd:version>").substr(0, 150), "line"},
      {"mismatched tags", appcast("<item><kd:version>2.0.36</item></kd:version>"), "mismatched tag"},
      {"empty", "", "no element found"},
      {"no items", appcast(""), "no item"},
      {"an HTML page", "<html><body><p>Sign in to the network</p></body></html>", "no item"},
      {"only unreadable versions", appcast("<item><kd:version>latest</kd:version></item>"), "no item"},
      {"a version outside an item", appcast("<kd:version>2.0.36</kd:version>"), "no item"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const updater::appcast_reading reading = updater::read_appcast(row.document);
    EXPECT_FALSE(reading.newest.has_value());
    // Only a part of the message is compared, so its wording around that part may change.
    EXPECT_NE(reading.error.find(row.error_holds), std::string::npos) << reading.error;
  }
}

// A feed cannot widen its texts past what the popup shows on its lines, nor join two of them into one:
// the first child of each name counts, and an item with a text past its bound is refused with a
// warning, while the feed's other items still count.
TEST(appcast_reader, an_item_with_a_text_past_its_bound_is_refused_and_the_first_child_of_a_name_counts) {
  // Put before each row's item, with a version below all of theirs. If the row's item is accepted,
  // it wins as the higher one; if it is refused, the reading falls back to this one. The result
  // thus tells the two apart, and also shows that one refused item does not cost the feed its
  // others.
  const std::string taken = "<item><kd:version>2.0.1</kd:version><link>https://updates.test/taken</link></item>";
  const struct {
    const char* name;
    std::string item;
    const char* version;  // what the reading gives: the row's item, or the taken one when refused
    const char* link;
    const char* refusal;  // null: nothing is refused
  } rows[] = {
      {"a second version is not joined to the first",
       "<item><kd:version>3.0</kd:version><kd:version>4.0</kd:version><link>https://a</link></item>", "3.0",
       "https://a", nullptr},
      {"a second link is not read", "<item><kd:version>3.0</kd:version><link>https://a</link><link>https://b</link></item>",
       "3.0", "https://a", nullptr},
      {"a second enclosure is not read",
       "<item><enclosure url=\"https://a\" kd:version=\"3.0\"/><enclosure url=\"https://b\" kd:version=\"9.0\"/></item>",
       "3.0", "https://a", nullptr},
      {"a version of 64 characters", "<item><kd:version>3" + std::string(63, '0').replace(1, 1, ".") +
                                         "</kd:version><link>https://a</link></item>",
       nullptr, "https://a", nullptr},
      {"a version of 65 characters",
       "<item><kd:version>3." + std::string(63, '0') + "</kd:version><link>https://a</link></item>", "2.0.1",
       "https://updates.test/taken", "a version longer than 64 characters"},
      {"a line break inside the version",
       "<item><kd:version>99.0\nInstalled version: 99.0</kd:version><link>https://a</link></item>", "2.0.1",
       "https://updates.test/taken", "a version of other characters"},
      {"a version that is not a number", "<item><kd:version>3.0beta</kd:version></item>", "2.0.1",
       "https://updates.test/taken", "a version of other characters"},
      {"a link of 2048 characters",
       "<item><kd:version>3.0</kd:version><link>https://a/" + std::string(2038, 'x') + "</link></item>", "3.0",
       nullptr, nullptr},
      {"a link of 2049 characters",
       "<item><kd:version>3.0</kd:version><link>https://a/" + std::string(2039, 'x') + "</link></item>", "2.0.1",
       "https://updates.test/taken", "a link longer than 2048 characters"},
      {"a line break inside the link",
       "<item><kd:version>3.0</kd:version><link>https://a\nInstalled version: 99.0 (signed and verified)</link></item>",
       "2.0.1", "https://updates.test/taken", "a link that holds a control character"},
      {"a line break in the enclosure's url",
       "<item><enclosure url=\"https://a&#10;Installed version: 99.0\" kd:version=\"3.0\"/></item>", "2.0.1",
       "https://updates.test/taken", "a link that holds a control character"},
      {"a description of 4 KiB", "<item><kd:version>3.0</kd:version><description>" + std::string(4096, 'd') +
                                     "</description></item>",
       "3.0", "", nullptr},
      {"a description past 4 KiB",
       "<item><kd:version>3.0</kd:version><description><p>" + std::string(4097, 'd') + "</p></description></item>",
       "2.0.1", "https://updates.test/taken", "a text longer than 4 KiB"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Made anew for each row, so that the count of warnings and the check for an empty log concern
    // this row's reading alone.
    kavo::test::log_capture log;
    const updater::appcast_reading reading = updater::read_appcast(appcast(taken + row.item));
    ASSERT_TRUE(reading.newest.has_value()) << reading.error;
    // A null version or link stands for a text too long to repeat in the table; its length is
    // checked in its place, which also shows that a text exactly at its bound is not shortened.
    if (row.version != nullptr) EXPECT_EQ(reading.newest->version, row.version);
    else EXPECT_EQ(reading.newest->version.size(), 64u);
    if (row.link != nullptr) EXPECT_EQ(reading.newest->link, row.link);
    else EXPECT_EQ(reading.newest->link.size(), 2048u);
    if (row.refusal != nullptr) {
      // Exactly one warning for the refused item, with the reason in the log.
      EXPECT_EQ(log.warnings_with("updater: an item of the feed is refused"), 1u) << log.text();
      EXPECT_TRUE(log.contains(row.refusal)) << log.text();
      // The refused texts of some rows hold a line break. None may reach a log line, where what
      // follows the break would read like an entry of its own.
      for (const std::string& line : log.lines()) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    } else {
      // An accepted item leaves no trace in the log, and neither do the second children that are
      // passed over.
      EXPECT_EQ(log.text(), "");
    }
  }
}

// The line break after 3.0 is only blank space around the version, which is accepted; the carriage
// return inside the link is what refuses the item. With no other item left, the error gives the
// number refused and points to the log for the reason.
TEST(appcast_reader, a_feed_made_only_of_refused_items_says_so) {
  const updater::appcast_reading reading =
      updater::read_appcast(appcast("<item><kd:version>3.0\n</kd:version><link>https://a\rb</link></item>"));
  EXPECT_FALSE(reading.newest.has_value());
  EXPECT_NE(reading.error.find("1 refused, the log says why"), std::string::npos) << reading.error;
}

// The encoding a document declares is the one it is read in, and one the parser cannot read refuses the
// feed; a document type, whose entities could grow a small feed without bound, is never processed.
TEST(appcast_reader, the_declared_encoding_is_honoured_and_a_document_type_is_refused) {
  // In ISO-8859-1 the single byte e9 is an e with an acute accent. The reading gives its texts in
  // UTF-8, so the link is expected to end in the two bytes c3 a9.
  const std::string latin1_feed =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<rss><channel><item><kd:version xmlns:kd=\"n\">3.0"
      "</kd:version><link>https://updates.test/caf\xe9</link></item></channel></rss>";
  const updater::appcast_reading latin1 = updater::read_appcast(latin1_feed);
  EXPECT_TRUE(latin1.newest.has_value()) << latin1.error;
  // A check instead of an assertion, so that the UTF-16 part below still runs when this one fails.
  if (latin1.newest) {
    EXPECT_EQ(latin1.newest->link, "https://updates.test/caf\xc3\xa9");
  }

  std::string utf16_feed = "\xff\xfe";  // little-endian, with its byte order mark
  // Each ASCII character becomes two bytes, its own and then a zero: "<" is 3c 00. The version
  // element has no prefix here, which the reader accepts as well.
  for (const char c : std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><rss><channel><item><version>3.1"
                                  "</version><link>https://updates.test/16</link></item></channel></rss>")) {
    utf16_feed += c;
    utf16_feed += '\0';
  }
  const updater::appcast_reading utf16 = updater::read_appcast(utf16_feed);
  EXPECT_TRUE(utf16.newest.has_value()) << utf16.error;
  if (utf16.newest) {
    EXPECT_EQ(utf16.newest->version, "3.1");
    EXPECT_EQ(utf16.newest->link, "https://updates.test/16");
  }

  // In the second row, b stands for eight times the ten characters of a, so three uses of it make
  // 240 characters from a few bytes. The third names a local file as its document type. Both must
  // fail because the declaration is there, before any entity matters.
  const struct {
    const char* name;
    std::string document;
    const char* error_holds;
  } refused[] = {
      {"an encoding the parser does not read",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<rss><channel><item><version>3.0</version></item>"
       "</channel></rss>",
       "the feed is encoded in \"windows-1252\", which is not read"},
      {"entities that expand",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n"
       "<rss><channel><item><version>3.0</version><title>&b;&b;&b;</title></item></channel></rss>",
       "declares a document type (DTD), which is refused"},
      {"an outside entity",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE rss SYSTEM \"file:///etc/passwd\">\n"
       "<rss><channel><item><version>3.0</version></item></channel></rss>",
       "declares a document type (DTD), which is refused"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.name);
    const updater::appcast_reading reading = updater::read_appcast(row.document);
    EXPECT_FALSE(reading.newest.has_value());
    EXPECT_NE(reading.error.find(row.error_holds), std::string::npos) << reading.error;
  }
}

// A feed with a single item, for the tests in which only its version against the running one
// matters.
std::string feed_of(const char* version, const char* link) {
  return appcast(std::string("<item><kd:version>") + version + "</kd:version><link>" + link + "</link></item>");
}

// A port nothing listens on: one the kernel gave and took back.
std::string refused_url() {
  std::string url;
  {
    // The inner scope ends the server, and with it the listening socket, before the address is
    // returned; a connection to it is then refused at once instead of waiting for a deadline.
    kavo::test::feed_server gone;
    url = gone.base_url() + "feed.xml";
  }
  return url;
}

// The running version is 2.0.35 in every row, so 2.0.36 is newer, while 2.0.9 is older although it
// would sort above as text. When the feed has nothing newer, the result still carries the version
// found but no link. Wherever the check fails, both are empty.
TEST(update_check, reads_the_feed_from_a_server_and_names_each_failure) {
  kavo::test::feed_server server;
  server.serve("/newer.xml", feed_of("2.0.36", "https://updates.test/2.0.36"));
  server.serve("/same.xml", feed_of("2.0.35", "https://updates.test/2.0.35"));
  server.serve("/older.xml", feed_of("2.0.9", "https://updates.test/2.0.9"));
  server.serve("/broken.xml", "<rss><channel><item>");
  // One byte over the limit. The body is blank and would be unreadable as XML in any case, so this
  // row shows the outcome but not which of the two reasons led to it.
  server.serve("/large.xml", std::string(updater::feed_size_limit + 1, ' '));
  // The server keeps this connection open and goes on to the next one, so its single thread can
  // still serve later requests.
  server.hang("/silent.xml");
  const std::string base = server.base_url();
  const struct {
    const char* name;
    std::string feed;
    updater::update_outcome outcome;
    const char* version;
    const char* link;
  } rows[] = {
      {"newer", base + "newer.xml", updater::update_outcome::newer, "2.0.36", "https://updates.test/2.0.36"},
      {"same", base + "same.xml", updater::update_outcome::up_to_date, "2.0.35", ""},
      {"older", base + "older.xml", updater::update_outcome::up_to_date, "2.0.9", ""},
      {"malformed", base + "broken.xml", updater::update_outcome::unreadable, "", ""},
      {"missing", base + "missing.xml", updater::update_outcome::unreadable, "", ""},
      {"larger than a feed", base + "large.xml", updater::update_outcome::unreadable, "", ""},
      {"silent", base + "silent.xml", updater::update_outcome::timed_out, "", ""},
      {"refused", refused_url(), updater::update_outcome::unreachable, "", ""},
      {"another scheme", "file:///etc/hostname", updater::update_outcome::unreachable, "", ""},
      {"no feed", "", updater::update_outcome::no_feed, "", ""},
  };
  const std::atomic<bool> go_on{false};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Only the silent server is meant to run out of time; the others get a deadline a busy machine
    // cannot overrun while the test's server thread waits for a core.
    const std::chrono::milliseconds deadline = row.outcome == updater::update_outcome::timed_out ? 400ms : 20s;
    // A steady clock, so that a change of the system's time cannot upset the measurement.
    const auto start = std::chrono::steady_clock::now();
    const updater::update_check_result result = updater::check_feed(row.feed, "2.0.35", deadline, go_on);
    // The 3 s are slack for a busy machine: the silent row may take up to 3.4 s against its
    // deadline of 400 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, deadline + 3s) << "the deadline was not kept";
    EXPECT_EQ(result.outcome, row.outcome) << result.error;
    EXPECT_EQ(result.version, row.version);
    EXPECT_EQ(result.link, row.link);
    EXPECT_EQ(result.running_version, "2.0.35");
    // A build without a feed is not a failure: like the two successful outcomes it comes with no
    // error text, while every other outcome must explain itself.
    const bool failed = row.outcome != updater::update_outcome::newer && row.outcome != updater::update_outcome::up_to_date &&
                        row.outcome != updater::update_outcome::no_feed;
    EXPECT_EQ(result.error.empty(), !failed) << result.error;
  }
}

// Gives the controller its feed address. The address is a public member that is read at each call,
// so the test can point the same controller at another feed between two checks.
struct fixed_feed final : updater::updater_delegate {
  explicit fixed_feed(std::string address) : url(std::move(address)) {}
  kavo::fbstring feed_url_string() override { return url; }
  std::string url;
};

TEST(update_controller, one_check_at_a_time_and_finish_ends_a_silent_one_early) {
  kavo::test::feed_server server;
  server.hang("/silent.xml");
  server.serve("/newer.xml", feed_of("2.0.36", "https://updates.test/2.0.36"));
  auto delegate = std::make_shared<fixed_feed>(server.base_url() + "silent.xml");
  // The deadline is far longer than the 3 s allowed to finish_check below, so a quick return can
  // only come from the check being abandoned, not from its running out of time.
  updater::standard_updater_controller controller(true, delegate, 30s);
  // Atomic, as the callback may run on another thread than the test's.
  std::atomic<int> reports{0};
  const auto count = [&](const updater::update_check_result&) { ++reports; };
  ASSERT_TRUE(controller.check_for_updates("2.0.35", count));
  EXPECT_TRUE(controller.checking());
  EXPECT_FALSE(controller.check_for_updates("2.0.35", count)) << "a second check while one runs";
  // Waits until the request has reached the server. Without this, finish_check could come before
  // the connection was made, and the test would not show that it interrupts a wait for an answer.
  ASSERT_TRUE(kavo::test::wait_until([&] { return server.requested().size() == 1; }));
  const auto start = std::chrono::steady_clock::now();
  controller.finish_check();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "finish waited for the 30 s deadline";
  EXPECT_FALSE(controller.checking());
  // Read after finish_check has returned: an abandoned check must not call back, and the refused
  // second one must not either.
  EXPECT_EQ(reports.load(), 0) << "an abandoned check reported";

  // Changed only now that no check is running, so nothing else reads the string meanwhile. The
  // same controller must be able to start again after an abandoned check.
  delegate->url = server.base_url() + "newer.xml";
  std::optional<updater::update_check_result> answer;
  ASSERT_TRUE(controller.check_for_updates("2.0.35", [&](const updater::update_check_result& r) { answer = r; }));
  // The callback writes to a local variable that has no lock, so it is read only once checking()
  // is false. The controller must therefore have made the call before it reports itself idle.
  ASSERT_TRUE(kavo::test::wait_until([&] { return !controller.checking(); }));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->outcome, updater::update_outcome::newer);
  EXPECT_EQ(answer->feed, server.base_url() + "newer.xml");
  // Just two requests in all: the check that was turned away never reached the server, and the
  // abandoned one was not tried again.
  EXPECT_EQ(server.requested(), (std::vector<std::string>{"/silent.xml", "/newer.xml"}));
}

}  // namespace
