/*
 * Tests net_probe against a local HTTP server. It answers "ok: " with the status and its standard
 * reason phrase, or "err: " for every failure. Run as a dispatched command, it does not hold up
 * the dispatcher.
 */
#include "diagnostics/diagnostics.hpp"

#include <gtest/gtest.h>

#include <future>

#include "runtime/dispatcher.hpp"
#include "support/loopback_http.hpp"

namespace kr {
namespace {

using test::LoopbackHttp;

TEST(NetProbe, ReportsTheStatusWithItsStandardPhrase) {
  LoopbackHttp server([](const std::string& line) -> LoopbackHttp::Reply {
    // The request line is method, path and version separated by blanks, so the path lies between
    // the first and second blanks.
    auto path = line.substr(line.find(' ') + 1);
    path = path.substr(0, path.find(' '));
    if (path == "/missing") return LoopbackHttp::response(404, "Not Found", "no");
    if (path == "/broken") return LoopbackHttp::response(500, "Internal Server Error", "");
    if (path == "/gone") return LoopbackHttp::response(410, "Went Away", "");
    if (path == "/odd") return LoopbackHttp::response(299, "Odd", "");
    if (path == "/silent") return LoopbackHttp::Reply::stalling("");
    return LoopbackHttp::response(200, "Fine Thanks", std::string(100'000, 'x'));
  });
  // The server's own phrase is ignored: Fine Thanks becomes OK, and Went Away becomes Gone. 299
  // has no standard phrase, so it gets a placeholder. The 100,000-byte body does not change the
  // answer.
  const std::pair<const char*, const char*> cases[] = {
      {"/", "ok: 200 OK"},
      {"/missing", "ok: 404 Not Found"},
      {"/broken", "ok: 500 Internal Server Error"},
      {"/gone", "ok: 410 Gone"},
      {"/odd", "ok: 299 <unknown status code>"},
  };
  for (const auto& [path, reply] : cases) EXPECT_EQ(net_probe(server.url(path)), reply) << path;

  // The stalling server sends nothing, so with these three one-second limits the probe gives up
  // and answers with err:.
  auto silent = net_probe(server.url("/silent"), {std::chrono::seconds(1), std::chrono::seconds(1),
                                                  std::chrono::seconds(1)});
  EXPECT_EQ(silent.rfind("err: ", 0), 0u) << silent;
}

TEST(NetProbe, FailuresAreRepliesNotRejections) {
  // A text that is not a URL, port 1 on the local host, and a scheme other than http each give an
  // err: answer rather than a failed call.
  for (const char* url : {"not a url", "http://127.0.0.1:1/", "ftp://127.0.0.1/"}) {
    auto reply = net_probe(url);
    EXPECT_EQ(reply.rfind("err: ", 0), 0u) << reply;
  }
}

TEST(NetProbe, RunsOffTheCallersThread) {
  App app{BuildInfo{"0.1.0", "abcdef0"}, nullptr};
  Dispatcher dispatcher(app, diagnostics_commands());
  std::promise<CommandResult> reply;
  auto answered = reply.get_future();
  {
    LoopbackHttp silent([](const std::string&) { return LoopbackHttp::Reply::stalling(""); });
    ASSERT_TRUE(dispatcher.dispatch("net_probe", {{"url", silent.url("/")}},
                                    [&](CommandResult r) { reply.set_value(std::move(r)); }));
    // The dispatcher came back while the server is still silent.
    EXPECT_EQ(answered.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  }
  // The server hung up: the probe answers.
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto result = answered.get();
  ASSERT_TRUE(result.ok());
  // A hung-up connection is still a reply: the command succeeds, and its value is an err: string.
  EXPECT_EQ(result->get<std::string>().rfind("err: ", 0), 0u) << result->dump();
}

}  // namespace
}  // namespace kr
