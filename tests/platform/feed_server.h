#pragma once
// A web server on 127.0.0.1 for the update check's tests, on a port of its own: it answers GET requests
// by path from what the test set (404 for any other path), and a path set to hang is accepted and never
// answered, its connection held open until the server goes. One thread serves the requests in turn.
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavo::test {

class feed_server {
 public:
  feed_server();  // listening once it returns
  ~feed_server();
  feed_server(const feed_server&) = delete;
  feed_server& operator=(const feed_server&) = delete;

  // "http://127.0.0.1:<port>/".
  std::string base_url() const;
  // `path` begins with "/"; the body is sent as application/xml, replacing what the path served.
  void serve(const std::string& path, std::string body);
  void hang(const std::string& path);
  // The paths asked for, in order.
  std::vector<std::string> requested() const;

 private:
  void run();
  void answer(int connection);

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> bodies_;
  std::map<std::string, bool> hanging_;
  std::vector<std::string> requested_;
  std::vector<int> held_;  // the serving thread's
  std::thread thread_;
};

}  // namespace kavo::test
