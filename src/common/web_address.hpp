#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct Curl_URL CURLU;

namespace kr {

// An absolute web address as libcurl's URL parser reads it.
class WebAddress {
 public:
  // The address, or none when the text is not an absolute URL.
  static std::optional<WebAddress> parse(std::string_view text);

  // The address written out again, normalised by the parser.
  std::string text() const;
  // The scheme in lower case ("https").
  std::string scheme() const;
  // True when the host is the loopback address: 127.0.0.0/8, ::1 or localhost (which libcurl
  // resolves to loopback itself, without asking the name service).
  bool is_loopback() const;
  // https:, or plain http: to the loopback address (a development or test server). Only such
  // addresses are trusted for documents that vouch for programs the user will run.
  bool is_secure_or_loopback() const;

  // The reference resolved against this address by the rules for relative references
  // (absolute references stay as they are), or none when it cannot be resolved.
  std::optional<std::string> resolve(std::string_view reference) const;

 private:
  explicit WebAddress(std::shared_ptr<CURLU> handle) : handle_(std::move(handle)) {}
  std::string part(int which) const;
  void lower_host();

  std::shared_ptr<CURLU> handle_;
};

}  // namespace kr
