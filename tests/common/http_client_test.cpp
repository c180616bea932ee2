/*
 * Tests HttpClient's fetch and stream, WebAddress parsing and trust, and http_status_text. The
 * tests run against a loopback server whose serve function maps each request path to a canned
 * reply: a body, an error status, a redirect on loopback or off it, a short body, a stall before
 * the head or after it, and 300,000 bytes for any other path. Each fetch returns a reply that
 * holds the head, if one arrived, plus the body, the bytes received, and a failure message. The
 * tests check which of these are present in each case. Most clients use short limits, so stalls
 * fail within about a second. The TLS cases use a test authority whose trust is scoped to a block.
 */
#include "common/http_client.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "common/http_status.hpp"
#include "common/web_address.hpp"
#include "support/loopback_http.hpp"
#include "support/test_authority.hpp"

namespace kr {
namespace {

using test::LoopbackHttp;
using namespace std::chrono_literals;

// At 1 MiB, this cap is larger than every canned reply, including the 300,000-byte default.
constexpr std::uint64_t kAnySize = 1 << 20;

// A client that gives up after one silent second, so that stalls are tested quickly.
constexpr HttpClient::Limits kImpatient{1s, 1s, 0s};

LoopbackHttp::Reply serve(const std::string& line) {
  // The path sits between the first and second spaces of the request line, so "GET /doc HTTP/1.1"
  // gives "/doc".
  auto path = line.substr(line.find(' ') + 1);
  path = path.substr(0, path.find(' '));
  if (path == "/doc") return LoopbackHttp::response(200, "Fine Thanks", "{\"a\":1}");
  if (path == "/missing") return LoopbackHttp::response(404, "Nope", "not here");
  // 299 is a success status with no standard phrase.
  if (path == "/teapot") return LoopbackHttp::response(299, "Whatever", "");
  // The raw reply carries a relative Location, which the client must resolve against the loopback
  // server.
  if (path == "/moved") return std::string("HTTP/1.1 302 Found\r\nLocation: /doc\r\n\r\n");
  if (path == "/away") {
    // This redirect leaves loopback for a plain http: address, which secure_only requests must
    // refuse.
    return std::string("HTTP/1.1 302 Found\r\nLocation: http://192.0.2.1/doc\r\n\r\n");
  }
  if (path == "/truncated") {
    // The reply declares 1000 bytes but sends 10 and closes, leaving 990 unread, the figure in the
    // expected failure.
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789");
  }
  // An empty stalling reply never sends a head, so the client times out waiting for it.
  if (path == "/stalled-head") return LoopbackHttp::Reply::stalling("");
  if (path == "/stalled-body") {
    return LoopbackHttp::Reply::stalling("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n01234");
  }
  // Any other path, used here as /large, gets 300,000 bytes, which is enough for several chunks
  // and well beyond the 1000-byte limit used below.
  return LoopbackHttp::response(200, "OK", std::string(300'000, 'x'));
}

TEST(HttpClient, ReadsBodiesOnlyOfSuccessfulAnswers) {
  LoopbackHttp server(serve);
  HttpClient client(kImpatient);

  auto doc = client.fetch({.url = server.url("/doc")}, kAnySize);
  ASSERT_TRUE(doc.head && !doc.failure) << doc.failure.value_or("");
  EXPECT_EQ(doc.head->status, 200);
  // The content length is 7, the length of {"a":1}.
  EXPECT_EQ(doc.head->content_length, 7u);
  EXPECT_EQ(doc.body, "{\"a\":1}");

  // The redirect is followed without the caller seeing it, so the final head is the 200 from /doc.
  auto moved = client.fetch({.url = server.url("/moved")}, kAnySize);
  ASSERT_TRUE(moved.head);
  EXPECT_EQ(moved.head->status, 200);
  EXPECT_EQ(moved.body, "{\"a\":1}");

  // An error status gives a head without a failure, and its body is not read, so received stays 0.
  auto missing = client.fetch({.url = server.url("/missing")}, kAnySize);
  ASSERT_TRUE(missing.head);
  EXPECT_EQ(missing.head->status, 404);
  EXPECT_FALSE(missing.failure);
  EXPECT_EQ(missing.body, "");
  EXPECT_EQ(missing.received, 0u);

  // With a limit of 1000 bytes, the 300,000-byte answer fails after its head has arrived.
  auto large = client.fetch({.url = server.url("/large")}, 1000);
  ASSERT_TRUE(large.head && large.failure);
  EXPECT_EQ(*large.failure, "the answer is larger than 1000 bytes");
}

TEST(HttpClient, BrokenAndSilentTransfersFail) {
  LoopbackHttp server(serve);
  HttpClient client(kImpatient);
  struct Case {
    const char* path;
    bool head;
    const char* words;
  };
  // The head field records whether headers arrived before the transfer broke. Only the stall
  // before the head has no head.
  const Case cases[] = {
      {"/truncated", true, "transfer closed with 990 bytes remaining to read"},
      {"/stalled-body", true, "Operation too slow"},
      {"/stalled-head", false, "Operation too slow"},
  };
  for (const auto& c : cases) {
    auto reply = client.fetch({.url = server.url(c.path)}, kAnySize);
    EXPECT_EQ(reply.head.has_value(), c.head) << c.path;
    ASSERT_TRUE(reply.failure) << c.path;
    EXPECT_NE(reply.failure->find(c.words), std::string::npos) << c.path << ": " << *reply.failure;
  }
  // Port 1 on loopback refuses the connection, and the second string is no address at all; both
  // fail before any head.
  for (const auto& url : {std::string("http://127.0.0.1:1/"), std::string("not an address")}) {
    auto reply = client.fetch({.url = url}, kAnySize);
    EXPECT_FALSE(reply.head) << url;
    EXPECT_TRUE(reply.failure) << url;
  }
  // An address without a scheme is refused by the client itself with its own message.
  EXPECT_EQ(client.fetch({.url = "127.0.0.1/doc"}, kAnySize).failure,
            "not an absolute web address");
}

TEST(HttpClient, StreamsChunksAndStopsWhenTheHandlerFails) {
  LoopbackHttp server(serve);
  HttpClient client(kImpatient);
  std::uint64_t seen = 0;
  int chunks = 0;
  std::optional<std::uint64_t> declared;
  // The head handler sees the declared length and returns true to let the body proceed. The chunk
  // handler counts bytes and calls.
  auto whole = client.stream({.url = server.url("/large")}, {[&](const HttpHead& head) {
                                                               declared = head.content_length;
                                                               return true;
                                                             },
                                                             [&](std::string_view chunk) -> Status {
                                                               seen += chunk.size();
                                                               ++chunks;
                                                               return {};
                                                             }});
  EXPECT_FALSE(whole.failure);
  EXPECT_EQ(declared, 300'000u);
  EXPECT_EQ(seen, 300'000u);
  EXPECT_EQ(whole.received, 300'000u);
  // 300,000 bytes arrive in more than one chunk, so the handler is called repeatedly.
  EXPECT_GT(chunks, 1);

  // The head handler may be null. The chunk handler's failure stops the transfer and becomes the
  // reply's failure text. received stays 0, so the refused chunk is not counted.
  auto stopped = client.stream({.url = server.url("/large")},
                               {nullptr, [](std::string_view) -> Status {
                                  return fail("cannot write the downloaded archive: disk full");
                                }});
  ASSERT_TRUE(stopped.head && stopped.failure);
  EXPECT_EQ(*stopped.failure, "cannot write the downloaded archive: disk full");
  EXPECT_EQ(stopped.received, 0u);
}

TEST(HttpClient, ClosingEndsTransfersUnderWay) {
  LoopbackHttp server(serve);
  // These are the shared limits rather than the short ones, so the stalled transfer should end
  // because of close() rather than a speed limit.
  HttpClient client(HttpClient::kSharedLimits);
  std::thread closer([&] {
    std::this_thread::sleep_for(300ms);
    client.close();
  });
  auto stalled = client.fetch({.url = server.url("/stalled-body")}, kAnySize);
  closer.join();
  EXPECT_EQ(stalled.failure, "the program is closing");
  // After close(), new fetches fail at once with the same message.
  EXPECT_EQ(client.fetch({.url = server.url("/doc")}, kAnySize).failure, "the program is closing");
}

TEST(HttpClient, SpeaksTlsOnlyWithTrustedAuthorities) {
  test::TestAuthority authority;
  LoopbackHttp server(serve, &authority);
  {
    // The test authority is trusted only until the end of this block.
    auto trust = authority.trusted();
    HttpClient client(kImpatient);
    // With the authority trusted, an https: address passes secure_only and its body is read.
    auto doc = client.fetch({.url = server.url("/doc"), .secure_only = true}, kAnySize);
    ASSERT_TRUE(doc.head) << doc.failure.value_or("");
    EXPECT_EQ(doc.body, "{\"a\":1}");
  }
  // Another authority, the one the system trusts instead, does not vouch for this server.
  test::TestAuthority stranger;
  // Once trust passes to another authority, the server's certificate no longer verifies, and the
  // failure mentions the certificate.
  auto trust = stranger.trusted();
  HttpClient client(kImpatient);
  auto refused = client.fetch({.url = server.url("/doc")}, kAnySize);
  EXPECT_FALSE(refused.head);
  ASSERT_TRUE(refused.failure);
  EXPECT_NE(refused.failure->find("certificate"), std::string::npos) << *refused.failure;
}

TEST(HttpClient, SecureOnlyRequestsRefusePlainAddressesBeyondLoopback) {
  LoopbackHttp server(serve);
  HttpClient client(kImpatient);
  EXPECT_TRUE(client.fetch({.url = server.url("/doc"), .secure_only = true}, kAnySize).head);
  // localhost by name counts as loopback, just like 127.0.0.1.
  auto local = "http://localhost:" + std::to_string(server.port()) + "/doc";
  EXPECT_TRUE(client.fetch({.url = local, .secure_only = true}, kAnySize).head);
  for (const char* url :
       {"http://192.0.2.1/releases.json", "ftp://127.0.0.1/x", "http://127.0.0.1.example/x",
        "file:///etc/passwd", "korvane.test/releases.json", "//korvane.test/releases.json"}) {
    auto refused = client.fetch({.url = url, .secure_only = true}, kAnySize);
    EXPECT_FALSE(refused.head) << url;
    ASSERT_TRUE(refused.failure) << url;
  }
  // A redirect on loopback is followed; one that leaves it for a plain address is not.
  auto moved = client.fetch({.url = server.url("/moved"), .secure_only = true}, kAnySize);
  EXPECT_EQ(moved.body, "{\"a\":1}") << moved.failure.value_or("");
  auto away = client.fetch({.url = server.url("/away"), .secure_only = true}, kAnySize);
  EXPECT_FALSE(away.head);
  EXPECT_EQ(away.failure,
            "a redirect to http://192.0.2.1/doc was refused: only https: addresses are fetched "
            "(plain http: only from this computer's loopback address)");

  // The refusal comes before any transfer, so even with a 1-byte limit the failure is the scheme
  // message, not a size message.
  auto plain = client.fetch({.url = "http://192.0.2.1/releases.json", .secure_only = true}, 1);
  EXPECT_EQ(plain.failure,
            "only https: addresses are fetched (plain http: only from this computer's loopback "
            "address)");
}

TEST(WebAddress, TrustsPlainAddressesOnlyOnLoopback) {
  const std::pair<const char*, bool> cases[] = {
      {"https://korvane.com/engines/catalogue.json", true},
      {"HTTPS://korvane.com/x", true},
      {"http://127.0.0.1:8080/x", true},
      {"http://127.200.0.9/x", true},
      {"http://[::1]:8080/x", true},
      {"http://localhost/x", true},
      {"http://LOCALHOST/x", true},
      {"http://korvane.com/x", false},
      {"http://127.0.0.1.example/x", false},
      {"http://128.0.0.1/x", false},
      {"http://[::2]/x", false},
      {"ftp://127.0.0.1/x", false},
      {"file:///tmp/catalogue.json", false},
  };
  for (const auto& [url, trusted] : cases) {
    auto address = WebAddress::parse(url);
    ASSERT_TRUE(address) << url;
    EXPECT_EQ(address->is_secure_or_loopback(), trusted) << url;
  }
  // Parsing needs a scheme, so a bare host or an absolute path is rejected.
  EXPECT_FALSE(WebAddress::parse("korvane.com/x"));
  EXPECT_FALSE(WebAddress::parse("/download/releases.json"));
}

TEST(HttpStatusText, UsesTheStandardPhrase) {
  // Known codes get the standard reason phrase, whatever phrase the server sent.
  EXPECT_EQ(http_status_text(200), "200 OK");
  EXPECT_EQ(http_status_text(404), "404 Not Found");
  EXPECT_EQ(http_status_text(410), "410 Gone");
  EXPECT_EQ(http_status_text(507), "507 Insufficient Storage");
  // Codes with no standard phrase, including 0, get "<unknown status code>".
  EXPECT_EQ(http_status_text(299), "299 <unknown status code>");
  EXPECT_EQ(http_status_text(0), "0 <unknown status code>");
}

}  // namespace
}  // namespace kr
