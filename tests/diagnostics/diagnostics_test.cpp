#include "diagnostics/diagnostics.hpp"

#include <gtest/gtest.h>

#include "support/loopback_http.hpp"

namespace kr {
namespace {

TEST(NetProbe, ReportsTheStatusOfWhateverAnswers) {
  test::LoopbackHttp server([](const std::string& line) {
    if (line.find("/missing") != std::string::npos) {
      return test::LoopbackHttp::response(404, "Not Found", "no");
    }
    if (line.find("/broken") != std::string::npos) {
      return test::LoopbackHttp::response(500, "Internal Server Error", "");
    }
    return test::LoopbackHttp::response(200, "OK", std::string(100'000, 'x'));
  });
  EXPECT_EQ(net_probe(server.url("/")), "ok: 200 OK");
  EXPECT_EQ(net_probe(server.url("/missing")), "ok: 404 Not Found");
  EXPECT_EQ(net_probe(server.url("/broken")), "ok: 500 Internal Server Error");
}

TEST(NetProbe, FailuresAreRepliesNotRejections) {
  for (const char* url : {"not a url", "http://127.0.0.1:1/", "ftp://127.0.0.1/"}) {
    auto reply = net_probe(url);
    EXPECT_EQ(reply.rfind("err: ", 0), 0u) << reply;
  }
}

}  // namespace
}  // namespace kr
