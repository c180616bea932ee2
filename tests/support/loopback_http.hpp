#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace kr::test {

// A minimal HTTP/1.1 server on 127.0.0.1 for tests. Each request gets the response text
// that `respond` builds from the request line; the connection closes after it.
class LoopbackHttp {
 public:
  using Responder = std::function<std::string(const std::string& request_line)>;

  explicit LoopbackHttp(Responder respond);
  ~LoopbackHttp();

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path) const;

  static std::string response(int status, const std::string& reason, const std::string& body,
                              const std::string& content_type = "application/json");

 private:
  void serve();

  Responder respond_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace kr::test
