#pragma once
// The TCP frame server's Asio state. The io_context comes first so that it is destroyed last.
#include <memory>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace kavo::network {

struct asio_server_context {
  using work_guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  std::shared_ptr<boost::asio::io_context> io_context;
  std::unique_ptr<work_guard> work;
  std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor;
  std::unique_ptr<boost::asio::ip::tcp::socket> socket;  // filled by the next accept
};

}  // namespace kavo::network
