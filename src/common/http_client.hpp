#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace kr {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers = {};
  // Sent as the request body when present (a form or a document).
  std::optional<std::string> body = std::nullopt;
  // Refuse anything but https: (plain http: only to the loopback address), redirects
  // included: for documents that vouch for programs the user will run.
  bool secure_only = false;
};

// The head of the final response (after redirects).
struct HttpHead {
  long status = 0;
  // The declared length of the body, when the response declares one.
  std::optional<std::uint64_t> content_length;

  bool success() const { return status >= 200 && status <= 299; }
};

// How a transfer went. No head: the request could not be made or sent, or no response came
// (failure says why). A head and no failure: the body was read to its end, or not read at
// all because the head handler declined it. A head and a failure: the body broke off.
struct HttpTransfer {
  std::optional<HttpHead> head;
  // Body bytes handed on so far.
  std::uint64_t received = 0;
  // The web client's description, or the chunk handler's own failure text.
  std::optional<std::string> failure;
};

struct HttpHandlers {
  // Called once the final response head has arrived; answer false to end the transfer
  // without reading the body (for instance for a status outside 2xx).
  std::function<bool(const HttpHead&)> on_head;
  // Called with each piece of the body as it arrives; a failure ends the transfer at once,
  // and its text becomes the transfer's failure.
  std::function<Status(std::string_view chunk)> on_chunk;
};

// A whole response: the transfer and, when the status was 2xx, the body read so far.
struct HttpResponse : HttpTransfer {
  std::string body;
};

// A web client over libcurl with OpenSSL. Every request runs on the calling thread (a task
// of the pool, never the window's thread); several threads may use one client at once, and
// they share its connections, name look-ups and TLS sessions. Trusted certificate
// authorities are the system's, or the bundle that SSL_CERT_FILE names (the usual OpenSSL
// override, which the tests use for a test authority of their own).
class HttpClient {
 public:
  struct Limits {
    // Connecting, TLS included, gives up after this long.
    std::chrono::seconds connect;
    // A transfer that receives nothing for this long is abandoned, head or body alike.
    std::chrono::seconds silence;
    // The whole request, body included; zero for none.
    std::chrono::seconds total;
  };
  // The shared client: connect within 30 s, abandon after 60 s without a byte, no overall
  // limit (a large download may take as long as it takes while data flows).
  static constexpr Limits kSharedLimits{std::chrono::seconds(30), std::chrono::seconds(60),
                                        std::chrono::seconds(0)};
  // Blocking one-off requests (the probe, sign-in): each request ends within 30 s.
  static constexpr Limits kBlockingLimits{std::chrono::seconds(30), std::chrono::seconds(30),
                                          std::chrono::seconds(30)};

  explicit HttpClient(Limits limits);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and hands the response to the handlers as it arrives; for streamed
  // downloads with progress.
  HttpTransfer stream(const HttpRequest& request, const HttpHandlers& handlers);

  // Sends the request and reads the whole body of a 2xx response (a body above `max_body`
  // bytes is a failure); the body of any other status is not read.
  HttpResponse fetch(const HttpRequest& request, std::uint64_t max_body);

  // Ends the transfers under way within about a second and refuses new ones, each failing
  // with "the program is closing": at exit, so that no task waits on a silent server.
  void close();

 private:
  struct Shared;
  Limits limits_;
  std::unique_ptr<Shared> shared_;
};

// GETs a small document named `what` ("the release list") over a secure address and answers
// its body. Failures: "cannot reach {what} at {url}: {}", "{what} at {url} answered HTTP {}"
// with the standard reason phrase, "cannot read {what} at {url}: {}".
Result<std::string> fetch_document(HttpClient& client, const std::string& url,
                                   std::string_view what, std::uint64_t max_size);

// The one client that the update check, the engine catalogue and engine downloads share,
// made on first use (once, even when two threads ask together) and kept for the whole run.
HttpClient& shared_http_client();

}  // namespace kr
