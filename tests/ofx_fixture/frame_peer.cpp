/*
 * Runs the python3 peer for a test and turns its printed output into a peer_report. The
 * expectations go out as a JSON file whose path is passed to the script with the socket endpoint;
 * wait_for then follows the script's progress lines, and finish reads the JSON report it prints.
 * Both work on the output text gathered in the running peer.
 */
#include "tests/ofx_fixture/frame_peer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/json/json.h"
#include "network/zmq/zmq_endpoints.h"
#include "tests/support/running_peer.h"

namespace kavo::test {
namespace {

using core::json::JSON;

const std::string peer_script = std::string(KAVO_TEST_SOURCE_DIR) + "/network/peers/ofx_frame_peer.py";

// Seventeen significant digits bring a finite double back unchanged when the peer parses it, where
// std::to_string would stop at six decimals and could shift a frame time.
std::string number(double value) {
  std::ostringstream out;
  out.precision(17);
  out << value;
  return out.str();
}

std::string source_json(const pattern_source& s) {
  return "{\"width\": " + std::to_string(s.width) + ", \"height\": " + std::to_string(s.height) +
         ", \"seed\": " + std::to_string(s.seed) + ", \"components\": " + std::to_string(s.components) + "}";
}

// The single pixel_format of an expected frame fills both pixel_format and signal_format. A frame
// without a source is written as null, while keep_alive_source is left out altogether when unset.
std::string expectations_json(const peer_expectations& e) {
  std::string out =
      "{\"linger\": " + number(e.linger_seconds) + ", \"sync_timeout\": " + number(e.sync_seconds) + ", \"frames\": [";
  for (size_t i = 0; i < e.frames.size(); ++i) {
    const expected_frame& f = e.frames[i];
    out += i == 0 ? "" : ", ";
    out += "{\"header\": {\"width\": " + std::to_string(f.width) + ", \"height\": " + std::to_string(f.height) +
           ", \"bytes_per_pixel\": 4, \"flags\": " + std::to_string(f.flags) +
           ", \"pixel_format\": " + std::to_string(f.pixel_format) +
           ", \"signal_format\": " + std::to_string(f.pixel_format) + ", \"fps\": " + std::to_string(f.fps) +
           ", \"time\": " + number(f.time) + ", \"pair_id\": " + std::to_string(f.pair_id) +
           "}, \"scaling\": " + std::to_string(f.scaling) +
           ", \"source\": " + (f.source ? source_json(*f.source) : "null") + "}";
  }
  out += "]";
  if (e.keep_alive_source) out += ", \"keep_alive_source\": " + source_json(*e.keep_alive_source);
  return out + "}";
}

// The pointer refers into the object, so it is valid only while that object lives. Null stands for
// a missing key as well as for a value that is not an object.
const JSON* member(const JSON& object, const std::string& key) {
  if (object.type != JSON::Class::Object) return nullptr;
  const auto found = object.value.object->find(key);
  return found == object.value.object->end() ? nullptr : &found->second;
}

double as_number(const JSON& value) {
  if (value.type == JSON::Class::Integer) return static_cast<double>(value.value.integer);
  if (value.type == JSON::Class::Float) return value.value.number_float;
  return 0.0;
}

// A missing list counts as 0, just like an empty one, so a count of 0 means something only when
// the report is complete.
int list_size(const JSON* value) {
  return value != nullptr && value->type == JSON::Class::Array ? static_cast<int>(value->value.list->size()) : 0;
}

}  // namespace

std::string plugin_endpoint() { return network::ipc_endpoint(network::zmq_utils::id_to_ipc("kavo_display")); }

frame_peer::frame_peer(const peer_expectations& expectations) {
  const std::string file = folder_.file("expectations.json");
  // The stream is a temporary that closes at the end of this statement, so the file is fully
  // written before the peer starts and reads it.
  std::ofstream(file) << expectations_json(expectations);
  peer_ = std::make_unique<running_peer>(peer_script, plugin_endpoint() + " " + file);
}

// Also runs after a test has called finish() itself, so the running peer has to accept being
// finished twice.
frame_peer::~frame_peer() { peer_->finish(); }

// Lines that do not match are consumed, so waits must follow the order in which the peer prints:
// asking for "synced" first would swallow "ready". Each line is kept in the output before its line
// ending is stripped, which leaves the text whole for finish().
bool frame_peer::wait_for(const std::string& line) {
  for (std::string got = peer_->read_line(); !got.empty(); got = peer_->read_line()) {
    peer_->output += got;
    while (!got.empty() && (got.back() == '\n' || got.back() == '\r')) got.pop_back();
    if (got == line) return true;
  }
  return false;
}

peer_report frame_peer::finish() {
  peer_report report;
  peer_->finish();
  const std::string& output = peer_->output;
  // Searching from the end skips the progress lines before the report. Without a report, raw
  // carries the whole output and complete stays false, so a test can show what the peer printed
  // instead.
  const size_t start = output.rfind("{\"checked\"");
  if (start == std::string::npos) {
    report.raw = output;
    return report;
  }
  report.raw = output.substr(start);
  const JSON parsed = JSON::Load(report.raw);
  if (const JSON* checked = member(parsed, "checked")) report.checked = static_cast<int>(as_number(*checked));
  report.failures = list_size(member(parsed, "failures"));
  report.extra_live = list_size(member(parsed, "extra_live"));
  if (const JSON* alives = member(parsed, "keep_alives"); alives != nullptr && alives->type == JSON::Class::Array) {
    for (const JSON& alive : *alives->value.list) {
      if (const JSON* time = member(alive, "time")) report.keep_alive_times.push_back(as_number(*time));
      // An entry without a boolean payload_ok counts as wrong, the same as false. One without a
      // time adds nothing to keep_alive_times, which can then be shorter than the list.
      const JSON* ok = member(alive, "payload_ok");
      if (ok == nullptr || ok->type != JSON::Class::Boolean || !ok->value.boolean)
        ++report.keep_alives_with_wrong_payload;
    }
  }
  if (const JSON* arrivals = member(parsed, "arrivals"); arrivals != nullptr && arrivals->type == JSON::Class::Array)
    for (const JSON& at : *arrivals->value.list) report.arrivals.push_back(as_number(at));
  report.complete = parsed.type == JSON::Class::Object;
  return report;
}

std::unique_ptr<frame_peer> subscribe_after_first_frame(ofx_host::instance& effect, ofx_host::host_image& source,
                                                        ofx_host::host_image& output,
                                                        const peer_expectations& expectations) {
  ofx_host::render_request first;
  first.source = &source;
  first.output = &output;
  if (const OfxStatus status = effect.render(first); status != kOfxStatOK) {
    ADD_FAILURE() << "the first render failed with status " << status;
    return nullptr;
  }
  auto peer = std::make_unique<frame_peer>(expectations);
  // If either line never comes, the failure text includes whatever finish() could collect from the
  // peer.
  if (!peer->wait_for("ready") || !peer->wait_for("synced")) {
    ADD_FAILURE() << "the subscriber did not get the first frame: " << peer->finish().raw;
    return nullptr;
  }
  return peer;
}

}  // namespace kavo::test
