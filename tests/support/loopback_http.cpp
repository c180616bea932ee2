/*
 * Runs an HTTP server on a background thread that answers one connection at a time. serve accepts
 * a client, and answer wraps it in a Connection that does the TLS handshake when a context exists.
 * It then reads up to the blank line ending the headers, hands the request line to the responder
 * and writes the reply. The destructor sets stopping_, which serve and any stalled answer check
 * every 50 ms. Because clients are answered in turn, a stalled reply holds back the next client
 * until the first hangs up.
 */
#include "support/loopback_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

#include "support/test_authority.hpp"

namespace kr::test {
namespace {

// Reads and writes one connection, in the clear or through TLS.
class Connection {
 public:
  // A failed handshake only marks the connection broken, and answer then returns without reading
  // anything.
  Connection(int socket, SSL_CTX* tls) : socket_(socket) {
    if (!tls) return;
    ssl_ = SSL_new(tls);
    SSL_set_fd(ssl_, socket_);
    if (SSL_accept(ssl_) != 1) broken_ = true;
  }
  // SSL_shutdown is skipped after a failed handshake, and SSL_free runs either way.
  ~Connection() {
    if (ssl_) {
      if (!broken_) SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
  }
  bool broken() const { return broken_; }

  // Returns zero or less when the peer closes or on error, which ends the read loop in answer.
  long receive(char* buffer, int size) {
    return ssl_ ? SSL_read(ssl_, buffer, size) : ::recv(socket_, buffer, size, 0);
  }
  void send(const std::string& bytes) {
    if (ssl_) {
      if (!bytes.empty()) SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
    } else {
      ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
  }

 private:
  int socket_;
  SSL* ssl_ = nullptr;
  bool broken_ = false;
};

}  // namespace

LoopbackHttp::LoopbackHttp(Responder respond, const TestAuthority* tls)
    : respond_(std::move(respond)) {
  // A client that hangs up early must not end the test program with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  if (tls) {
    tls_ = SSL_CTX_new(TLS_server_method());
    if (!tls_ || SSL_CTX_use_certificate_chain_file(tls_, tls->server_certificate().c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_, tls->server_key().c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("cannot load the test server's certificate");
    }
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves the port at 0, so the kernel picks a free one; getsockname reads it
  // back below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // The thread starts last, once listener_ and tls_ are set, since serve and answer read them.
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttp::~LoopbackHttp() {
  stopping_ = true;
  // Joining before closing the listener keeps serve from polling a closed descriptor.
  thread_.join();
  ::close(listener_);
  if (tls_) SSL_CTX_free(tls_);
}

std::string LoopbackHttp::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

// For example, response(404, "Gone Fishing", "") gives the status line, then Content-Type
// application/json, Content-Length 0 and Connection close, then an empty body.
std::string LoopbackHttp::response(int status, const std::string& reason, const std::string& body,
                                   const std::string& content_type) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + content_type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         body;
}

void LoopbackHttp::answer(int client) {
  Connection connection(client, tls_);
  if (connection.broken()) return;  // the client refused the certificate
  std::string request;
  char buffer[4096];
  // Bytes after the headers may land in request, but only the text before the first CRLF reaches
  // the responder.
  while (request.find("\r\n\r\n") == std::string::npos) {
    long got = connection.receive(buffer, sizeof buffer);
    if (got <= 0) return;
    request.append(buffer, static_cast<size_t>(got));
  }
  Reply reply = respond_(request.substr(0, request.find("\r\n")));
  connection.send(reply.bytes);
  if (reply.stall) {
    // Silent until the client hangs up or the server stops.
    pollfd waiting{client, POLLIN, 0};
    while (!stopping_) {
      // A readable socket whose recv returns zero or less means the client closed; any other bytes
      // are thrown away.
      if (::poll(&waiting, 1, 50) > 0 && ::recv(client, buffer, sizeof buffer, 0) <= 0) {
        break;
      }
    }
  }
  ::shutdown(client, SHUT_WR);
}

void LoopbackHttp::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    answer(client);
    ::close(client);
  }
}

}  // namespace kr::test
