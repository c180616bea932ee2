#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/error.hpp"
#include "common/line_reader.hpp"
#include "common/unique_fd.hpp"

namespace kr::account {

// The redirect's query as read.
struct CallbackParams {
  std::optional<std::string> code;
  std::optional<std::string> state;
  std::optional<std::string> error;
  std::optional<std::string> error_description;

  // The parameters of a request target (its path is not examined): the query parsed as
  // application/x-www-form-urlencoded, the last of repeated names counting.
  static CallbackParams from_redirect_url(std::string_view target);
};

// How long the browser has to come back, and how long and how much one accepted connection
// may take to send its request: a stray local connection cannot hold the sign-in up.
struct LoopbackLimits {
  std::chrono::milliseconds wait{std::chrono::seconds(300)};
  std::chrono::milliseconds request{std::chrono::seconds(10)};
  std::size_t line_bytes = 8192;
  std::size_t header_bytes = 64 * 1024;
};

// Reads one request's line and headers within the limits' sizes and answers the redirect's
// parameters from its target. Failures: LoopbackSocket with what was wrong, MissingCode for a
// request line without a target.
AccountResult<CallbackParams> read_redirect_request(BufferedReader& reader,
                                                    const LoopbackLimits& limits);

// A listening socket on 127.0.0.1 (port chosen by the system) that serves exactly one request.
class LoopbackListener {
 public:
  // Binds the socket; LoopbackSocket with the system's error.
  static AccountResult<LoopbackListener> bind(LoopbackLimits limits = {});

  std::uint16_t port() const { return port_; }

  // Waits for one connection until the deadline (TimedOut), reads its request line and
  // headers, answers with a small page and returns the redirect's parameters. The page never
  // says the sign-in worked: the program checks the answer only afterwards. The listener is
  // closed when this returns.
  AccountResult<CallbackParams> accept_once();

 private:
  LoopbackListener(UniqueFd socket, std::uint16_t port, LoopbackLimits limits)
      : socket_(std::move(socket)), port_(port), limits_(limits) {}

  UniqueFd socket_;
  std::uint16_t port_;
  LoopbackLimits limits_;
};

// The reply for a redirect: the cancelled page when it carries an error, else the neutral page.
std::string redirect_reply(const CallbackParams& params);

}  // namespace kr::account
