// The sign-in's loopback redirect reader over any request a local program may send: it never
// crashes, keeps to its size limits, and the page it answers states its own length.
#include <cstdlib>

#include "account/loopback.hpp"
#include "byte_stream.hpp"
#include "common/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kr::account::LoopbackLimits limits;
  // Small limits, so that the fuzzer reaches them within its input sizes.
  limits.line_bytes = 512;
  limits.header_bytes = 2048;
  kr::BufferedReader reader(kr::fuzz::byte_stream(data, size));
  auto params = kr::account::read_redirect_request(reader, limits);
  if (!params) return 0;
  for (const auto* value :
       {&params->code, &params->state, &params->error, &params->error_description}) {
    if (*value && !kr::is_utf8(**value)) std::abort();
  }
  std::string reply = kr::account::redirect_reply(*params);
  auto body = reply.find("\r\n\r\n");
  if (body == std::string::npos) std::abort();
  std::string length = "Content-Length: " + std::to_string(reply.size() - body - 4) + "\r\n";
  if (reply.find(length) == std::string::npos) std::abort();
  return 0;
}
