// kavo-frame-sub: subscribes to a stream id and prints, once a second, the rate, the size and the header
// fields of what arrives, and how many frames were refused for each reason (the log says why).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "network/zmq/client_zmq.h"
#include "tools/frame_link/slot_pool.h"
#include "tools/frame_link/tool_args.h"
#include "tools/frame_link/tool_session.h"

using namespace kavo;

namespace {

// Shared between the pool's frame callback, which adds to it, and the main thread, which prints
// and resets it; the counters and the last header are therefore touched under `lock`.
struct stream_report {
  std::mutex lock;
  uint64_t frames = 0;
  uint64_t bytes = 0;
  network::image_header last;
  // Refusals of the subscribers replaced so far, by kind.
  uint64_t earlier_refusals[network::frame_refusal_kinds] = {};
};

// Takes no lock itself: print_report already holds report.lock, and the mutex is not recursive.
// With 3 refusals kept from replaced clients and 2 from the current one it gives 5.
uint64_t refusals_of(const stream_report& report, const network::client_zmq& client, network::frame_refusal kind) {
  return report.earlier_refusals[static_cast<size_t>(kind)] + client.refused_frames(kind);
}

void print_report(stream_report& report, double seconds, const network::client_zmq& client) {
  using network::frame_refusal;
  std::lock_guard guard(report.lock);
  const auto& h = report.last;
  std::printf("%6.1f fps %8.1f MB/s | %ux%u %s | fps %s | time %.0f | tc %s | flags 0x%x | refused: header %llu, "
              "limits %llu, parts %llu\n",
              static_cast<double>(report.frames) / seconds, static_cast<double>(report.bytes) / seconds / 1e6, h.width,
              h.height, network::pixel_format_desc(h.pixel_format), network::fps_desc(h.fps), h.get_time(),
              h.timecode.to_string(), h.flags,
              static_cast<unsigned long long>(refusals_of(report, client, frame_refusal::header)),
              static_cast<unsigned long long>(refusals_of(report, client, frame_refusal::limits)),
              static_cast<unsigned long long>(refusals_of(report, client, frame_refusal::parts)));
  std::fflush(stdout);
  report.frames = 0;
  report.bytes = 0;
}

// Must run once for each client that is replaced, because its counters are no longer read
// afterwards; a second call for the same client would count its refusals twice.
void keep_refusals_of(stream_report& report, const network::client_zmq& client) {
  std::lock_guard guard(report.lock);
  for (size_t i = 0; i < network::frame_refusal_kinds; ++i)
    report.earlier_refusals[i] += client.refused_frames(static_cast<network::frame_refusal>(i));
}

}  // namespace

int main(int argc, char** argv) {
  const tools::tool_args args(argc, argv);
  if (args.has("help")) {
    std::puts("kavo-frame-sub [--stream ID] [--tcp] [--fallback PORT] [--seconds N] [--log PATH]\n"
              "Subscribes and prints rate, size, header fields and refused frames by reason once a second.");
    return 0;
  }
  tools::start_tool_logger("kavo-frame-sub", args.text("log", ""));
  const auto& stop = tools::stop_requested_on_signal();
  const std::string stream = args.text("stream", "kavo_display");
  const std::string fallback = args.text("fallback", "1235");
  const long long seconds = args.number("seconds", -1);

  stream_report report;
  // The timeout handler only raises this flag and the main loop does the reconnecting, so a client
  // is not stopped from inside its own callback.
  std::atomic<bool> timed_out{false};
  // Declared after the report it writes to and before the client that uses it, so destruction runs
  // client, pool, report.
  tools::slot_pool pool([&](const tools::received_frame& frame) {
    std::lock_guard guard(report.lock);
    ++report.frames;
    report.bytes += frame.size;
    // The frame holds only a reference to its header, so the fields needed for printing later are
    // copied here.
    report.last.copy_from(frame.header);
  });
  auto client = std::make_shared<network::client_zmq>(
      pool, stream.c_str(), args.has("tcp") ? network::client_zmq_type::tcp : network::client_zmq_type::ipc,
      fallback.c_str(), network::zmq_queue_policy::from_environment());
  client->start([&] { timed_out.store(true); });
  std::printf("kavo-frame-sub: waiting for frames on stream '%s'\n", stream.c_str());
  std::fflush(stdout);

  const auto started = std::chrono::steady_clock::now();
  auto last_print = started;
  // A negative `seconds` means no time limit. The short sleep lets a signal or a timeout be
  // noticed in about a tenth of a second, though reports come once a second.
  while (!stop.load() && (seconds < 0 || std::chrono::steady_clock::now() - started < std::chrono::seconds(seconds))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto now = std::chrono::steady_clock::now();
    if (now - last_print >= std::chrono::seconds(1)) {
      print_report(report, std::chrono::duration<double>(now - last_print).count(), *client);
      last_print = now;
    }
    // Reads and clears the flag in one step, so one timeout leads to one reconnect and a later one
    // is not lost.
    if (timed_out.exchange(false)) {
      std::puts("kavo-frame-sub: no signal; reconnecting");
      // The order matters: stop the old client, add its refusals to the report, and only then let
      // the assignment drop it.
      client->stop();
      keep_refusals_of(report, *client);
      client = std::make_shared<network::client_zmq>(
          pool, stream.c_str(), args.has("tcp") ? network::client_zmq_type::tcp : network::client_zmq_type::ipc,
          fallback.c_str(), network::zmq_queue_policy::from_environment());
      client->start([&] { timed_out.store(true); });
    }
  }
  client->stop();
  return 0;
}
