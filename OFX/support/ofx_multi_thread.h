#pragma once
// Work spread over the host's worker threads. An exception thrown on a worker is caught there (it
// must not unwind into the host's thread code) and thrown again on the calling thread once every
// worker has returned.
namespace OFX::MultiThread {

class Processor {
 public:
  Processor() = default;
  virtual ~Processor() = default;
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  // Runs multiThreadFunction on `nThreads` threads (0: one per CPU the host reports) and returns when
  // all are done. Without the host's multithread suite every call runs on the calling thread, in turn.
  void multiThread(unsigned nThreads = 0);

  virtual void multiThreadFunction(unsigned threadIndex, unsigned threadMax) = 0;
};

// The host's CPU count; 1 without the multithread suite.
unsigned getNumCPUs();

}  // namespace OFX::MultiThread
