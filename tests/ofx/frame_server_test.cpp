// The frame server the factory hands to renders: made on first use, absent (and said once) while it
// cannot be made, tried again by the next render. Not a unit test for the sanitizer stages: with every
// descriptor in use, the sanitizers' own runtime cannot check memory (it needs a pipe) and reports that
// as a fault of the code under test.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "OFX/src/KavoDisplayFactory.h"
#include "tests/support/log_capture.h"

namespace {

// While it lives, no descriptor can be opened: the ZeroMQ context cannot be made.
class descriptors_exhausted {
 public:
  descriptors_exhausted() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    const int lowest_free = dup(0);
    if (lowest_free >= 0) close(lowest_free);
    rlimit limit = saved_;
    limit.rlim_cur = static_cast<rlim_t>(lowest_free >= 0 ? lowest_free : 0);
    active_ = setrlimit(RLIMIT_NOFILE, &limit) == 0;
  }
  ~descriptors_exhausted() { setrlimit(RLIMIT_NOFILE, &saved_); }
  bool active() const { return active_; }

 private:
  rlimit saved_{};
  bool active_ = false;
};

TEST(frame_server, one_that_cannot_be_made_is_absent_said_once_and_tried_again) {
  kavo::test::log_capture log;
  KavoDisplayFactory factory;
  KavoDisplayFactory::m_is_resolve.store(true);
  {
    descriptors_exhausted exhausted;
    ASSERT_TRUE(exhausted.active());
    EXPECT_EQ(factory.get_server(), nullptr);
    EXPECT_EQ(factory.get_server(), nullptr);
  }
  EXPECT_EQ(log.count("KavoDisplayFactory::get_server cannot create the frame server"), 1u) << log.text();
  // The next render tries again; in a host that gets no publisher that gives the stub.
  KavoDisplayFactory::m_is_resolve.store(false);
  kavo::network::server_consumer* server = factory.get_server();
  ASSERT_NE(server, nullptr);
  EXPECT_FALSE(server->has_clients());
  EXPECT_EQ(factory.get_server(), server);
  EXPECT_EQ(log.count("Creating a stub server"), 1u);
  KavoDisplayFactory::m_is_resolve.store(true);
}

}  // namespace
