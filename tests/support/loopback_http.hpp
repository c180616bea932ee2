#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

typedef struct ssl_ctx_st SSL_CTX;

namespace kr::test {

class TestAuthority;

// A minimal HTTP/1.1 server on 127.0.0.1 for tests, plain or over TLS with a certificate of a
// test authority. Each request gets the reply that `respond` builds from the request line;
// the connection closes after it, or goes silent when the reply says so.
class LoopbackHttp {
 public:
  struct Reply {
    Reply(std::string bytes) : bytes(std::move(bytes)) {}
    // Sends the bytes, then neither sends nor closes until the client gives up.
    static Reply stalling(std::string bytes) {
      Reply reply(std::move(bytes));
      reply.stall = true;
      return reply;
    }
    std::string bytes;
    bool stall = false;
  };
  using Responder = std::function<Reply(const std::string& request_line)>;

  explicit LoopbackHttp(Responder respond, const TestAuthority* tls = nullptr);
  ~LoopbackHttp();

  std::uint16_t port() const { return port_; }
  // The address of `path` on this server, https: when it speaks TLS.
  std::string url(const std::string& path) const;

  static std::string response(int status, const std::string& reason, const std::string& body,
                              const std::string& content_type = "application/json");

 private:
  void serve();
  void answer(int client);

  Responder respond_;
  SSL_CTX* tls_ = nullptr;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace kr::test
