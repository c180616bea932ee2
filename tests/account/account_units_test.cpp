// The account component's pure parts and its loopback listener, without a keyring.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "account/authorize.hpp"
#include "account/claims.hpp"
#include "account/discovery.hpp"
#include "account/lib.hpp"
#include "account/loopback.hpp"
#include "account/pkce.hpp"
#include "account/token.hpp"
#include "common/process.hpp"
#include "support/temp_dir.hpp"

namespace kr::account {
namespace {

using Kind = AccountError::Kind;
using namespace std::chrono_literals;

// Each text joins the kind's words with what the error holds: the detail, and for HttpStatus the
// status as well.
TEST(AccountError, TextsCarryWhatTheyHold) {
  EXPECT_EQ((AccountError{Kind::HttpStatus, "invalid_grant", 400}.text()),
            "the sign-in server returned 400: invalid_grant");
  EXPECT_EQ(account_error(Kind::Credentials, "locked").text(),
            "the OS credential store rejected the request (locked)");
  EXPECT_EQ(account_error(Kind::StateMismatch).text(),
            "the sign-in redirect's state did not match the one this app sent \u2014 refusing to "
            "continue");
  EXPECT_EQ(account_error(Kind::InvalidAuthorizationEndpoint, "::").text(),
            "the sign-in server's authorization endpoint is not a valid URL: '::'");
}

TEST(Pkce, ChallengeIsTheS256OfTheVerifier) {
  // RFC 7636, appendix B.
  CodeVerifier verifier("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  EXPECT_EQ(verifier.challenge_s256(), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// Twenty draws are enough to catch a generator that repeats; the set must end up holding all
// twenty.
TEST(Pkce, RandomTokensAre43UrlSafeCharactersAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto token = random_token();
    EXPECT_EQ(token.size(), 43u);
    EXPECT_EQ(
        token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(Base64Url, DecodesStrictly) {
  struct Case {
    std::string text;
    std::optional<std::string> decoded;
  };
  // Only unpadded URL-safe text with no stray bits decodes, and the empty string decodes to empty.
  // Padding, a length that leaves one character over, set spare bits and the standard alphabet's +
  // and / are each refused.
  for (const auto& c : std::vector<Case>{{"eyJzdWIiOiJhIn0", R"({"sub":"a"})"},
                                         {"", ""},
                                         {"YQ", "a"},
                                         {"YQ==", std::nullopt},     // padding
                                         {"YR", std::nullopt},       // spare bits set
                                         {"Y", std::nullopt},        // impossible length
                                         {"a+b/", std::nullopt}}) {  // standard alphabet
    auto decoded = base64url_decode(c.text);
    EXPECT_EQ(decoded.ok(), c.decoded.has_value()) << c.text;
    if (decoded && c.decoded) {
      EXPECT_EQ(*decoded, *c.decoded);
    }
  }
  // Two bytes encode to three characters with no padding, with - and _ where the standard alphabet
  // has + and /.
  EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
}

TEST(AuthorizeUrl, AppendsTheSevenPairsFormEncoded) {
  // The endpoint's own query is kept and the pairs follow it after &. Values are form-encoded, so
  // a space becomes + and the redirect's : and / are percent-encoded.
  auto url = build_authorize_url("https://id.example/auth?tenant=a%20b", "app id",
                                 "http://127.0.0.1:5000/callback", "CH", "ST");
  ASSERT_TRUE(url);
  EXPECT_EQ(*url,
            "https://id.example/auth?tenant=a%20b&response_type=code&client_id=app+id&redirect_uri="
            "http%3A%2F%2F127.0.0.1%3A5000%2Fcallback&scope=openid+profile+email+offline_access&"
            "state=ST&code_challenge=CH&code_challenge_method=S256");
  auto plain = build_authorize_url("http://127.0.0.1:9/auth", "c", "r", "h", "s");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->rfind("http://127.0.0.1:9/auth?response_type=code&client_id=c&", 0), 0u);
  for (const std::string endpoint : {"not a url", "/auth", "http://id.example/auth"}) {
    auto refused = build_authorize_url(endpoint, "c", "r", "h", "s");
    ASSERT_FALSE(refused) << endpoint;
    EXPECT_EQ(refused.error().kind, Kind::InvalidAuthorizationEndpoint);
    // The refusal keeps the endpoint exactly as given, for its text.
    EXPECT_EQ(refused.error().detail, endpoint);
  }
}

std::string jwt(const std::string& payload) {
  // Builds a token of three dot-separated parts: a fixed header, the payload encoded without
  // padding, and a literal signature part. The cases below expect the subject from it all the
  // same.
  return "eyJhbGciOiJub25lIn0." + base64url_encode(payload) + ".sig";
}

TEST(IdToken, SubjectOnlyWhenIssuedByTheServerForThisApp) {
  struct Case {
    std::string token;
    std::optional<Kind> fault;
  };
  const std::string iss = "https://id.example";
  // aud may be a string or an array holding the client id, and an exp of 1 still passes. Two or
  // four parts are malformed, and a padded payload is an encoding fault. A non-object, a numeric
  // sub or no sub are JSON faults. Another issuer, or an aud without the client id, means the
  // token is not for this app.
  std::vector<Case> cases{
      {jwt(R"({"sub":"u1","iss":"https://id.example","aud":"app","exp":1})"), std::nullopt},
      {jwt(R"({"sub":"u1","iss":"https://id.example","aud":["x","app"]})"), std::nullopt},
      {"a.b", Kind::MalformedIdToken},
      {jwt("{}") + ".more", Kind::MalformedIdToken},
      {"h." + base64url_encode(R"({"sub":"u"})") + "=.s", Kind::IdTokenEncoding},
      {jwt(R"("text")"), Kind::IdTokenJson},
      {jwt(R"({"sub":7,"iss":"https://id.example","aud":"app"})"), Kind::IdTokenJson},
      {jwt(R"({"iss":"https://id.example","aud":"app"})"), Kind::IdTokenJson},
      {jwt(R"({"sub":"u1","iss":"https://other.example","aud":"app"})"), Kind::IdTokenNotForUs},
      {jwt(R"({"sub":"u1","iss":"https://id.example","aud":["x"]})"), Kind::IdTokenNotForUs},
  };
  for (const auto& c : cases) {
    auto subject = parse_id_token_subject(c.token, iss, "app");
    if (!c.fault) {
      ASSERT_TRUE(subject) << c.token << ": " << subject.error().text();
      EXPECT_EQ(*subject, "u1");
    } else {
      ASSERT_FALSE(subject) << c.token;
      EXPECT_EQ(subject.error().kind, *c.fault) << c.token << ": " << subject.error().text();
    }
  }
  // A missing sub also names the field in the error's text.
  auto missing = parse_id_token_subject(jwt(R"({"iss":"x","aud":"app"})"), iss, "app");
  EXPECT_NE(missing.error().text().find("missing field `sub`"), std::string::npos);
}

TEST(Discovery, AddressAndDocument) {
  // The authority's trailing slashes are dropped before the well-known path is appended; a path
  // such as a realm is kept.
  EXPECT_EQ(discovery_url("https://id.example//"),
            "https://id.example/.well-known/openid-configuration");
  EXPECT_EQ(discovery_url("https://id.example/realms/k"),
            "https://id.example/realms/k/.well-known/openid-configuration");
  // Builds a discovery document whose issuer ends with a slash. The reads below accept it for an
  // authority both with and without that slash.
  auto doc = [](const std::string& extra, const std::string& token = "https://id.example/token") {
    return R"({"issuer":"https://id.example/","authorization_endpoint":"https://id.example/a",)"
           R"("token_endpoint":")" +
           token + R"(","userinfo_endpoint":"https://id.example/me")" + extra + "}";
  };
  auto plain = read_discovery(doc(""), "https://id.example");
  ASSERT_TRUE(plain) << plain.error().text();
  // revocation_endpoint is optional; when absent it reads as empty.
  EXPECT_FALSE(plain->revocation_endpoint);
  auto revoking = read_discovery(doc(R"(,"revocation_endpoint":"https://id.example/r")"),
                                 "https://id.example/");
  ASSERT_TRUE(revoking);
  EXPECT_EQ(revoking->revocation_endpoint, "https://id.example/r");

  struct Case {
    std::string body;
    std::string authority;
    Kind fault;
  };
  // Each of these is refused: a document lacking userinfo_endpoint with relative endpoints, an
  // issuer that differs from the authority, an http: token or revocation endpoint, and a body that
  // is not an object.
  for (const auto& c : std::vector<Case>{
           {R"({"issuer":"https://id.example","authorization_endpoint":"a","token_endpoint":"t"})",
            "https://id.example", Kind::UnexpectedJson},
           {doc(""), "https://evil.example", Kind::IssuerMismatch},
           {doc("", "http://id.example/token"), "https://id.example", Kind::UnexpectedJson},
           {doc(R"(,"revocation_endpoint":"http://id.example/r")"), "https://id.example",
            Kind::UnexpectedJson},
           {"[1]", "https://id.example", Kind::UnexpectedJson}}) {
    auto read = read_discovery(c.body, c.authority);
    ASSERT_FALSE(read) << c.body;
    EXPECT_EQ(read.error().kind, c.fault) << read.error().text();
  }
}

TEST(TokenResponse, ExpiresInIsAWholeSecondCountWhenGiven) {
  // expires_in may be absent, giving an empty optional.
  auto without = read_token_response(R"({"access_token":"a","token_type":"Bearer"})");
  ASSERT_TRUE(without);
  EXPECT_FALSE(without->expires_in);
  // A fractional or negative expires_in, a repeated key and a body without access_token are each
  // refused as UnexpectedJson.
  for (const std::string body :
       {R"({"access_token":"a","expires_in":1.5})", R"({"access_token":"a","expires_in":-1})",
        R"({"access_token":"a","access_token":"b"})", R"({})"}) {
    auto read = read_token_response(body);
    ASSERT_FALSE(read) << body;
    EXPECT_EQ(read.error().kind, Kind::UnexpectedJson);
  }
}

TEST(DisplayName, NameThenEmailThenTheProduct) {
  // Trimming also removes Unicode spaces, such as the ideographic space and the no-break space. A
  // name or email left empty falls through to the next choice.
  EXPECT_EQ(display_name(" Ann\u3000", "a@x"), "Ann");
  EXPECT_EQ(display_name("  ", " b@x "), "b@x");
  EXPECT_EQ(display_name(std::nullopt, std::nullopt), "Korvane account");
  EXPECT_EQ(display_name("\u00a0", ""), "Korvane account");
}

TEST(Expiry, SaturatesAndRefreshesAtSixtySeconds) {
  auto now = Instant::clock::now();
  // The largest second count saturates at Instant::max instead of overflowing. No expires_in gives
  // now, so the token is due at once.
  EXPECT_EQ(expiry_from_now(std::numeric_limits<std::uint64_t>::max(), now), Instant::max());
  EXPECT_EQ(expiry_from_now(std::nullopt, now), now);
  EXPECT_EQ(expiry_from_now(90, now), now + 90s);
  // A refresh is due when 60 s or less remain: exactly 60 s refreshes, and 60 s plus 1 ns does
  // not.
  EXPECT_FALSE(needs_refresh(now + 61s, now));
  EXPECT_FALSE(needs_refresh(now + 60s + 1ns, now));
  EXPECT_TRUE(needs_refresh(now + 60s, now));
  EXPECT_TRUE(needs_refresh(now - 1s, now));
  EXPECT_TRUE(needs_refresh(expiry_from_now(std::nullopt, now), now));
  EXPECT_FALSE(needs_refresh(Instant::max(), now));
}

TEST(RefusedReply, BodyShownWithoutSecretsAndShort) {
  // Every occurrence of each secret becomes an ellipsis.
  EXPECT_EQ(shown_body("code=abc&x=abc", {"abc"}), "code=\u2026&x=\u2026");
  // 299 single-byte characters followed by a two-byte é. The shown body keeps the 299 and ends
  // with an ellipsis, without any part of the é.
  auto long_body = shown_body(std::string(299, 'x') + "\u00e9tail", {});
  EXPECT_EQ(long_body, std::string(299, 'x') + "\u2026");
}

TEST(CallbackParams, ReadsTheQueryAsAFormDecoder) {
  auto params =
      CallbackParams::from_redirect_url("/elsewhere?code=1&code=2+x&state=%2B%zz&&error=&bad=%ff");
  EXPECT_EQ(params.code, "2 x");
  EXPECT_EQ(params.state, "+%zz");
  EXPECT_EQ(params.error, "");
  EXPECT_FALSE(params.error_description);
  auto none = CallbackParams::from_redirect_url("/callback");
  EXPECT_FALSE(none.code || none.state || none.error);
  // Keys are matched case-sensitively, so Code is not code.
  EXPECT_FALSE(CallbackParams::from_redirect_url("/?Code=1").code);
}

// A client of the listener: connects, sends the bytes, then waits for the answer (or not).
std::future<std::string> visit(std::uint16_t port, std::string bytes, bool close_after = true) {
  // Runs on its own thread, so the test can call accept_once while the client waits.
  return std::async(std::launch::async, [=] {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // A refused connection returns the word "refused", which the browser test uses to show the
    // port was released.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return std::string("refused");
    }
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // Shutting the write side tells the listener the request is over; without it the listener sees
    // a connection that stays silent.
    if (close_after) ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[4096];
    // Reads until the listener closes its side or a read fails.
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, got);
    ::close(fd);
    return answer;
  });
}

LoopbackLimits quick() {
  // Short limits keep each listener test within seconds: a 2 s wait, 300 ms for one request and
  // 512 bytes for a line.
  LoopbackLimits limits;
  limits.wait = 2s;
  limits.request = 300ms;
  limits.line_bytes = 512;
  return limits;
}

TEST(Loopback, AnswersOneRedirectWithANeutralOrCancelledPage) {
  struct Case {
    std::string request;
    std::string page;
  };
  // The listener takes any path, not only /callback. The second request's bare LF line endings are
  // accepted too.
  for (const auto& c : std::vector<Case>{
           {"GET /any/path?code=c1&state=s1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
            "Return to Korvane to finish signing in."},
           {"GET /callback?error=access_denied&error_description=no HTTP/1.1\n\n",
            "Sign-in was cancelled. You can close this window and return to Korvane."}}) {
    auto listener = LoopbackListener::bind(quick());
    ASSERT_TRUE(listener);
    auto answer = visit(listener->port(), c.request);
    auto params = listener->accept_once();
    ASSERT_TRUE(params) << params.error().text();
    auto text = answer.get();
    EXPECT_EQ(text.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n", 0), 0u);
    EXPECT_NE(text.find("<p>" + c.page + "</p>"), std::string::npos) << text;
    EXPECT_EQ(text.find("signed in."), std::string::npos);
    // The Content-Length must equal the number of bytes after the blank line that ends the
    // headers.
    auto body = text.substr(text.find("\r\n\r\n") + 4);
    EXPECT_NE(text.find("Content-Length: " + std::to_string(body.size()) + "\r\n"),
              std::string::npos);
  }
}

TEST(Loopback, StrayOrSilentConnectionsEndTheWait) {
  struct Case {
    std::string what;
    std::string bytes;
    bool close_after;
    Kind fault;
  };
  // A client that closes without a usable request line ends the wait as MissingCode. One that
  // stays silent, sends an over-long line or sends bytes that are not UTF-8 ends it as
  // LoopbackSocket.
  for (const auto& c : std::vector<Case>{
           {"closes at once", "", true, Kind::MissingCode},
           {"no target", "GET\r\n\r\n", true, Kind::MissingCode},
           {"silent after the request line", "GET /callback?code=1 HTTP/1.1\r\n", false,
            Kind::LoopbackSocket},
           {"says nothing", "", false, Kind::LoopbackSocket},
           {"endless line", std::string(600, 'a'), false, Kind::LoopbackSocket},
           {"not UTF-8", "GET /?code=\xff HTTP/1.1\r\n\r\n", true, Kind::LoopbackSocket}}) {
    // The request's own limit ends a bad visit: with the whole wait that long, a listener that
    // waited it out instead would hold the test until CTest ends it.
    auto limits = quick();
    limits.wait = 1h;
    auto listener = LoopbackListener::bind(limits);
    ASSERT_TRUE(listener);
    auto answer = visit(listener->port(), c.bytes, c.close_after);
    auto params = listener->accept_once();
    ASSERT_FALSE(params) << c.what;
    EXPECT_EQ(params.error().kind, c.fault) << c.what << ": " << params.error().text();
    // Joins the client thread before the next case binds a new listener.
    answer.get();
  }
}

TEST(Loopback, TimesOutWhenNobodyComes) {
  auto limits = quick();
  limits.wait = 300ms;
  auto listener = LoopbackListener::bind(limits);
  ASSERT_TRUE(listener);
  auto started = std::chrono::steady_clock::now();
  auto params = listener->accept_once();
  ASSERT_FALSE(params);
  EXPECT_EQ(params.error().kind, Kind::TimedOut);
  auto waited = std::chrono::steady_clock::now() - started;
  // The wait is not cut short: at least the whole 300 ms has passed.
  EXPECT_GE(waited, 300ms);
}

// The zombie children of this process, from every thread.
int zombie_children() {
  int zombies = 0;
  // Each thread of the process has its own children list under /proc/self/task, so every list is
  // read.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (int pid; children >> pid;) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      // The state field follows the last ')' and a space. rfind is used because the command name
      // inside the parentheses may itself contain ')'.
      auto close = line.rfind(')');
      if (close != std::string::npos && line.compare(close + 2, 1, "Z") == 0) ++zombies;
    }
  }
  return zombies;
}

TEST(Browser, MissingOpenerFailsAtOnceAndReleasesThePort) {
  test::TempDir empty;
  // An empty directory as PATH, so no program that opens a browser can be found.
  test::ScopedEnv path("PATH", empty.path().string());
  LoopbackFlow flow(quick());
  auto pending = flow.prepare();
  ASSERT_TRUE(pending);
  auto uri = (*pending)->redirect_uri();
  ASSERT_EQ(uri.rfind("http://127.0.0.1:", 0), 0u);
  ASSERT_EQ(uri.substr(uri.size() - 9), "/callback");
  auto port = static_cast<std::uint16_t>(std::stoi(uri.substr(17)));
  // obtain consumes the pending flow, and its failure must also close the listener, which the
  // visit below checks.
  auto params = std::move(**pending).obtain("https://id.example/auth");
  ASSERT_FALSE(params);
  EXPECT_EQ(params.error().kind, Kind::BrowserLaunch);
  EXPECT_EQ(params.error().text(), "could not open the system browser (No such file or directory)");
  EXPECT_EQ(visit(port, "GET / HTTP/1.1\r\n\r\n").get(), "refused");
}

TEST(Browser, OpenerIsReapedWhenItEnds) {
  // Two children that end at once, one of them with a nonzero status.
  ASSERT_TRUE(start_detached({"true"}));
  ASSERT_TRUE(start_detached({"sh", "-c", "exit 3"}));
  // After a first 200 ms, polls for up to 60 s until no child is left unreaped.
  auto deadline = std::chrono::steady_clock::now() + 60s;
  std::this_thread::sleep_for(200ms);
  while (zombie_children() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(zombie_children(), 0);
}

}  // namespace
}  // namespace kr::account
