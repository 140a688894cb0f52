// The plug-in's OpenCL render path on PoCL next to its CPU path, in the same run and interleaved render
// by render: at 1080p and 2160p, scaling 0 and 1, the render call's time (median, p99) and the time from
// the render call to the frame's arrival at a subscriber of the frame socket in this process. The test
// host's blocking upload of Source and Output into cl_mem buffers (2 x width x height x 16 bytes, made
// while the plug-in fetches its images, and slow on PoCL) is timed apart, taken out of both figures of the
// OpenCL path and printed. The host does not wait for its queue after the call, as a
// streaming host. The kernel's work-group size (from the plug-in's log) and the global size
// it gives each frame are printed: PoCL's CPU device may report 4096, so a 1920-wide frame runs 4096
// work items per row. Printed, not asserted. KAVO_BENCH_FRAMES sets the renders per case (40).
#include <zmq.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OFX/api/ofx_image_effect.h"
#include "network/wire/image_header.h"
#include "network/wire/wire_enums.h"
#include "network/zmq/zmq_endpoints.h"
#include "tools/ofx_host/cl_host.h"
#include "tools/ofx_host/ofx_host.h"

namespace {
using namespace kavo;
using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start, clock_type::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
  return values[at];
}

// Arrival times of frames (keep-alives told apart), read on a thread of its own.
class arrivals {
 public:
  arrivals() : socket_(context_, zmq::socket_type::sub) {
    socket_.set(zmq::sockopt::subscribe, "");
    socket_.set(zmq::sockopt::rcvtimeo, 100);
    socket_.connect(network::ipc_endpoint(network::zmq_utils::id_to_ipc("kavo_display")));
    thread_ = std::thread([this] { run(); });
  }
  ~arrivals() {
    stop_ = true;
    thread_.join();
  }
  size_t count() {
    std::lock_guard guard(lock_);
    return times_.size();
  }
  clock_type::time_point at(size_t i) {
    std::lock_guard guard(lock_);
    return times_[i];
  }
  bool wait_for(size_t n, std::chrono::milliseconds limit) {
    const auto deadline = clock_type::now() + limit;
    while (count() < n && clock_type::now() < deadline) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return count() >= n;
  }

 private:
  void run() {
    while (!stop_) {
      zmq::message_t header;
      if (!socket_.recv(header)) continue;
      const auto now = clock_type::now();
      bool frame = false;
      if (header.size() == sizeof(network::image_header)) {
        network::image_header h;
        std::memcpy(&h, header.data(), sizeof(h));
        frame = (h.flags & static_cast<uint32_t>(network::frame_flags::watchdog)) == 0;
      }
      while (socket_.get(zmq::sockopt::rcvmore)) {
        zmq::message_t part;
        if (!socket_.recv(part)) break;
      }
      if (!frame) continue;
      std::lock_guard guard(lock_);
      times_.push_back(now);
    }
  }
  zmq::context_t context_;
  zmq::socket_t socket_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<clock_type::time_point> times_;
  std::thread thread_;
};

struct figures {
  std::vector<double> call_ms;
  std::vector<double> received_ms;
  std::vector<double> upload_ms;
};

size_t work_group_size(const std::string& log_path) {
  std::ifstream log(log_path);
  std::string line;
  const std::string mark = "work-group sizes CompactKernel ";
  while (std::getline(log, line)) {
    const size_t at = line.find(mark);
    if (at != std::string::npos) return std::strtoul(line.c_str() + at + mark.size(), nullptr, 10);
  }
  return 0;
}

}  // namespace

int main() {
  const char* frames_text = std::getenv("KAVO_BENCH_FRAMES");
  const int frames = frames_text != nullptr ? std::max(1, std::atoi(frames_text)) : 40;
  char home_template[] = "/tmp/kavo-bench-ofx-opencl-XXXXXX";
  const char* home = mkdtemp(home_template);
  if (home == nullptr) return 1;
  setenv("XDG_DATA_HOME", home, 1);
  ofx_host::prepare_pocl_environment();
  ofx_host::host_settings settings;
  settings.name = "DaVinciResolve";
  settings.opencl = true;
  settings.threads = std::max(1u, std::thread::hardware_concurrency());
  ofx_host::host host(settings);
  std::string error;
  if (!host.open(KAVO_OFX_BUNDLE_DIR, error) || host.load() != kOfxStatOK || host.describe() != kOfxStatOK ||
      host.describe_in_contexts() != kOfxStatOK) {
    std::fprintf(stderr, "cannot load the plug-in: %s\n", error.c_str());
    return 1;
  }
  if (host.cl() == nullptr) {
    std::fprintf(stderr, "no OpenCL device: %s\n", host.cl_error().c_str());
    return 1;
  }
  auto effect = host.create_instance(kOfxImageEffectContextFilter);
  if (!effect) return 1;
  std::printf("OpenCL device: %s (POCL_CPU_MAX_CU_COUNT=%s)\n", host.cl()->device_name().c_str(),
              std::getenv("POCL_CPU_MAX_CU_COUNT") ? std::getenv("POCL_CPU_MAX_CU_COUNT") : "unset");
  {
    ofx_host::image_layout small;
    small.width = 16;
    small.height = 8;
    ofx_host::host_image s(small), o(small);
    ofx_host::render_request first;
    first.source = &s;
    first.output = &o;
    first.opencl = true;
    effect->render(first);  // binds the frame socket and builds the kernels
  }
  arrivals received;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // subscribed
  const size_t group = work_group_size(std::string(home) + "/KavoDisplay/ofx.log");
  std::printf("%-10s %-8s %-7s %-22s %12s %12s %12s %12s %12s %8s\n", "size", "scaling", "path", "global x local",
              "call med", "call p99", "upload med", "recv med", "recv p99", "ratio");
  struct size_case {
    int width;
    int height;
  };
  for (const size_case size : {size_case{1920, 1080}, size_case{3840, 2160}}) {
    ofx_host::image_layout layout;
    layout.width = size.width;
    layout.height = size.height;
    ofx_host::host_image source(layout);
    ofx_host::host_image output(layout);
    auto* pixels = reinterpret_cast<float*>(source.storage().data());
    for (size_t i = 0; i < source.storage().size() / 4; ++i) pixels[i] = static_cast<float>(i % 1013) / 1000.0f;
    for (const int scaling : {0, 1}) {
      effect->set_choice("DisplayScalingMode", scaling, kOfxChangePluginEdited);
      figures cl;
      figures cpu;
      for (int i = 0; i < frames + 3; ++i) {
        for (const bool opencl : {true, false}) {
          ofx_host::render_request request;
          request.source = &source;
          request.output = &output;
          request.opencl = opencl;
          request.opencl_finish = false;
          const size_t before = received.count();
          const auto start = clock_type::now();
          const OfxStatus status = effect->render(request);
          const auto returned = clock_type::now();
          const double host_upload = opencl ? host.cl()->last_upload_ms() : 0.0;
          if (status != kOfxStatOK || !received.wait_for(before + 1, std::chrono::seconds(10))) {
            std::fprintf(stderr, "a frame did not arrive (status %d)\n", status);
            return 1;
          }
          if (opencl) host.cl()->finish(host.cl()->in_order_queue());
          if (i < 3) continue;  // warm-up
          figures& f = opencl ? cl : cpu;
          f.call_ms.push_back(ms_since(start, returned) - host_upload);
          f.upload_ms.push_back(host_upload);
          f.received_ms.push_back(ms_since(start, received.at(before)) - host_upload);
        }
      }
      const int small_width = size.width >> scaling;
      const int small_height = size.height >> scaling;
      const size_t global = group == 0 ? 0 : (static_cast<size_t>(small_width) + group - 1) / group * group;
      std::ostringstream geometry;
      geometry << global << "x" << small_height << " / " << group << "x1";
      const std::string label = std::to_string(size.width) + "x" + std::to_string(size.height);
      const double cl_received = percentile(cl.received_ms, 0.5);
      const double cpu_received = percentile(cpu.received_ms, 0.5);
      std::printf("%-10s %-8d %-7s %-22s %10.2fms %10.2fms %10.2fms %10.2fms %10.2fms %8.2f\n", label.c_str(), scaling,
                  "opencl", geometry.str().c_str(), percentile(cl.call_ms, 0.5), percentile(cl.call_ms, 0.99),
                  percentile(cl.upload_ms, 0.5), cl_received, percentile(cl.received_ms, 0.99),
                  cpu_received > 0 ? cl_received / cpu_received : 0.0);
      std::printf("%-10s %-8d %-7s %-22s %10.2fms %10.2fms %12s %10.2fms %10.2fms %8s\n", label.c_str(), scaling, "cpu",
                  "-", percentile(cpu.call_ms, 0.5), percentile(cpu.call_ms, 0.99), "-", cpu_received,
                  percentile(cpu.received_ms, 0.99), "1.00");
    }
  }
  std::printf("ratio: OpenCL's render-to-received median over the CPU path's, same frames, interleaved\n");
  effect.reset();
  host.unload();
  host.close();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return 0;
}
