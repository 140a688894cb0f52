#pragma once
// The TCP frame client's Asio state. The network thread shares it, so that it outlives the client when
// the client goes from inside one of its own completions.
#include <memory>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace kavo::network {

struct asio_context {
  using work_guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  boost::asio::io_context io_context;
  std::unique_ptr<work_guard> work;  // keeps run() from returning while no read is pending
  boost::asio::ip::tcp::socket socket{io_context};
  boost::asio::ip::tcp::resolver resolver{io_context};
};

}  // namespace kavo::network
