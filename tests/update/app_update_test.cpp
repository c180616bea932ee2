/*
 * Tests the update check against a loopback HTTPS server trusted through a test authority. Each
 * release list is a canned reply keyed by request path: normal, positional, empty, wrong or
 * malformed schema, HTTP failures, a cut-short body and a silent server. Other tests call
 * app_update_of directly for version comparison and link resolution, and app_releases_url for its
 * environment variable.
 */
#include "update/app_update.hpp"

#include <gtest/gtest.h>

#include <map>

#include "support/loopback_http.hpp"
#include "support/temp_dir.hpp"
#include "support/test_authority.hpp"

namespace kr {
namespace {

using nlohmann::ordered_json;
using test::LoopbackHttp;
using namespace std::chrono_literals;

// For example, list_of("[]", 2) gives {"schemaVersion": 2, "releases": []}.
std::string list_of(const std::string& releases, int schema = 1) {
  return R"({"schemaVersion": )" + std::to_string(schema) + R"(, "releases": )" + releases + "}";
}

const std::string kDeb = R"({"format": "deb", "sizeBytes": 1000, "url": "linux/app.deb"})";
const std::string kAppImage =
    R"({"format": "appimage", "sizeBytes": 2000, "url": "https://cdn.test/app.AppImage"})";

// The release lists the tests publish, by path.
const std::map<std::string, LoopbackHttp::Reply>& published() {
  // A function-local static, built once on first use and then only read, by the server thread and
  // the tests alike.
  static const std::map<std::string, LoopbackHttp::Reply> lists = {
      {"/download/releases.json",
       LoopbackHttp::response(
           200, "OK",
           list_of(R"([{"version": "9.0.0", "platform": "windows-x86_64", "downloads": []},
                       {"version": "0.2.0", "platform": "linux-x86_64", "extra": true,
                        "downloads": [)" +
                   kDeb + ", " + kAppImage + R"(]},
                       {"version": "0.3.0", "platform": "linux-x86_64", "downloads": []}])"))},
      {"/positional.json",
       LoopbackHttp::response(200, "OK",
                              R"([1, [["0.1.31", "linux-x86_64", [["deb", 5, "a.deb"]]]]])")},
      {"/empty.json", LoopbackHttp::response(200, "OK", list_of("[]"))},
      {"/schema2.json", LoopbackHttp::response(200, "OK", list_of("[]", 2))},
      {"/no-releases.json", LoopbackHttp::response(200, "OK", R"({"schemaVersion": 1})")},
      {"/twice.json",
       LoopbackHttp::response(200, "OK",
                              R"({"schemaVersion": 1, "schemaVersion": 1, "releases": []})")},
      {"/bad-version.json",
       LoopbackHttp::response(
           200, "OK",
           list_of(R"([{"version": "0.2", "platform": "linux-x86_64", "downloads": []}])"))},
      {"/broken.json", LoopbackHttp::response(500, "Oops", "")},
      {"/truncated.json",
       std::string("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{\"schemaVersion\": 1")},
      {"/stalled.json", LoopbackHttp::Reply::stalling("")},
  };
  return lists;
}

LoopbackHttp::Reply serve(const std::string& line) {
  // For "GET /empty.json HTTP/1.1", the first substr leaves "/empty.json HTTP/1.1" and the second
  // cuts at the next space, giving "/empty.json".
  auto path = line.substr(line.find(' ') + 1);
  path = path.substr(0, path.find(' '));
  auto found = published().find(path);
  return found != published().end()
             ? found->second
             : LoopbackHttp::Reply(LoopbackHttp::response(404, "Gone Fishing", ""));
}

class AppUpdateCheck : public ::testing::Test {
 protected:
  // Members are built in declaration order. The authority's files exist before trust_ points
  // SSL_CERT_FILE at them and before server_ loads its certificate, and the server is destroyed
  // first.
  AppUpdateCheck() : server_(serve, &authority_) {}

  Result<AppUpdate> check(const std::string& path, std::string_view version = "0.1.31") {
    return check_for_update(version, server_.url(path), client_);
  }

  test::TestAuthority authority_;
  test::ScopedEnv trust_ = authority_.trusted();
  LoopbackHttp server_;
  HttpClient client_{HttpClient::Limits{5s, 1s, 0s}};
};

TEST_F(AppUpdateCheck, AnswersWithTheFirstReleaseForThisPlatform) {
  // The windows release is passed over and 0.2.0 is chosen even though 0.3.0 follows it, so the
  // first linux-x86_64 entry wins; its unknown "extra" field is accepted.
  auto update = check("/download/releases.json");
  ASSERT_TRUE(update.ok()) << update.error();
  // The relative "linux/app.deb" is expected to resolve against the list's folder, while the
  // absolute AppImage address is kept as published.
  auto folder = server_.url("/download/");
  EXPECT_EQ(
      ordered_json(*update).dump(),
      R"({"status":"outdated","installedVersion":"0.1.31","platform":"linux-x86_64","url":")" +
          server_.url("/download/releases.json") +
          R"(","latestVersion":"0.2.0","downloads":[{"format":"deb","sizeBytes":1000,"url":")" +
          folder +
          R"(linux/app.deb"},{"format":"appimage","sizeBytes":2000,"url":"https://cdn.test/app.AppImage"}],"note":null})");

  // The list is written as nested arrays; the release equals the installed version, so the status
  // is current, and "a.deb" resolves against the server root.
  auto current = check("/positional.json");
  ASSERT_TRUE(current.ok()) << current.error();
  EXPECT_EQ(current->status, "current");
  EXPECT_EQ(current->downloads.at(0).url, server_.url("/a.deb"));

  // With no release for the platform the check still succeeds, with status unavailable and a null
  // latest version.
  auto none = check("/empty.json");
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(
      ordered_json(*none).dump(),
      R"({"status":"unavailable","installedVersion":"0.1.31","platform":"linux-x86_64","url":")" +
          server_.url("/empty.json") + R"(","latestVersion":null,"downloads":[],"note":null})");

  // A published version with no patch number does not fail the check: it counts as outdated, and
  // the note explains why.
  auto unreadable = check("/bad-version.json");
  ASSERT_TRUE(unreadable.ok()) << unreadable.error();
  EXPECT_EQ(unreadable->status, "outdated");
  EXPECT_EQ(unreadable->note,
            "the published version \"0.2\" could not be read (unexpected end of input after minor "
            "version number, expected '.'), so the two could not be compared");
}

TEST_F(AppUpdateCheck, FailsWithTheReasonInWords) {
  auto at = [this](const std::string& path) { return server_.url(path); };
  struct Case {
    std::string path;
    std::string failure;
  };
  // The expected messages use the standard reason phrases, not the server's "Gone Fishing" or
  // "Oops". Column 20 is the closing brace of {"schemaVersion": 1}, and column 36 is the closing
  // quote of the second "schemaVersion" key.
  const Case cases[] = {
      {"/nowhere.json",
       "the release list at " + at("/nowhere.json") + " answered HTTP 404 Not Found"},
      {"/broken.json",
       "the release list at " + at("/broken.json") + " answered HTTP 500 Internal Server Error"},
      {"/schema2.json", "the release list is schema version 2; this app reads version 1."},
      {"/no-releases.json", "the release list at " + at("/no-releases.json") +
                                " is invalid: missing field `releases` at line 1 column 20"},
      {"/twice.json", "the release list at " + at("/twice.json") +
                          " is invalid: duplicate field `schemaVersion` at line 1 column 36"},
  };
  for (const auto& c : cases) {
    auto update = check(c.path);
    ASSERT_FALSE(update.ok()) << c.path;
    EXPECT_EQ(update.error(), c.failure);
  }
  auto truncated = check("/truncated.json");
  ASSERT_FALSE(truncated.ok());
  // rfind(prefix, 0) == 0 checks only that the error begins with the prefix; the wording after it
  // is not fixed here.
  EXPECT_EQ(
      truncated.error().rfind("cannot read the release list at " + at("/truncated.json") + ": ", 0),
      0u)
      << truncated.error();
  // A silent server no longer leaves the check waiting for ever.
  auto stalled = check("/stalled.json");
  // The stalled server sends nothing and stays open, so the check has to give up on its own, and
  // it reports the list as unreachable.
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(
      stalled.error().rfind("cannot reach the release list at " + at("/stalled.json") + ": ", 0),
      0u)
      << stalled.error();
}

TEST_F(AppUpdateCheck, ReadsOnlyASecureAddress) {
  // A plain http address that is not loopback is refused, and the error spells out the rule.
  auto update = check_for_update("0.1.31", "http://192.0.2.1/download/releases.json", client_);
  ASSERT_FALSE(update.ok());
  EXPECT_EQ(update.error(),
            "cannot reach the release list at http://192.0.2.1/download/releases.json: only "
            "https: addresses are fetched (plain http: only from this computer's loopback "
            "address)");
}

TEST(AppUpdateOf, ComparesVersionsAndResolvesLinks) {
  auto list_url = std::string("https://example.test/download/releases.json");
  auto address = WebAddress::parse(list_url);
  PublishedAppRelease release{"0.1.31",
                              "linux-x86_64",
                              {{"deb", 1, "linux/app.deb"}, {"dmg", 2, "https://cdn.test/a.dmg"}}};
  struct Case {
    const char* installed;
    const char* published;
    const char* status;
    std::optional<std::string> note;
  };
  // A lower published version still counts as current. An installed prerelease below its release
  // counts as outdated, and so does a published version that differs only in build metadata.
  const Case cases[] = {
      {"0.1.31", "0.1.31", "current", std::nullopt},
      {"0.1.31", "0.1.30", "current", std::nullopt},
      {"0.1.31", "0.2.0", "outdated", std::nullopt},
      {"0.2.0-rc.1", "0.2.0", "outdated", std::nullopt},
      {"0.2.0", "0.2.0+build.7", "outdated", std::nullopt},
      {"0.1.31", "0.2", "outdated",
       "the published version \"0.2\" could not be read (unexpected end of input after minor "
       "version number, expected '.'), so the two could not be compared"},
      {"dev\"1", "v0.2.0", "outdated",
       "this build's version \"dev\\\"1\" could not be read (unexpected character \"d\" while "
       "parsing major version number), so the two could not be compared"},
  };
  for (const auto& c : cases) {
    release.version = c.published;
    auto update = app_update_of(c.installed, "linux-x86_64", &release, list_url, address);
    EXPECT_EQ(update.status, c.status) << c.installed << " against " << c.published;
    EXPECT_EQ(update.note, c.note);
    // latest_version and both download links come out the same whatever the comparison decides.
    EXPECT_EQ(update.latest_version, c.published);
    ASSERT_EQ(update.downloads.size(), 2u);
    EXPECT_EQ(update.downloads[0].url, "https://example.test/download/linux/app.deb");
    EXPECT_EQ(update.downloads[1].url, "https://cdn.test/a.dmg");
  }
  // With no parsed list address, a relative link is left exactly as published.
  auto unparsed = app_update_of("0.1.31", "linux-x86_64", &release, "releases", std::nullopt);
  EXPECT_EQ(unparsed.downloads[0].url, "linux/app.deb");
}

TEST(AppReleasesUrl, TakesTheVariableAsGivenUnlessBlank) {
  {
    // A value of only spaces and tabs counts as unset, so the default https address is used.
    test::ScopedEnv blank("KR_APP_RELEASES_URL", " \t ");
    EXPECT_EQ(app_releases_url().rfind("https://", 0), 0u);
    EXPECT_NE(app_releases_url().find("/download/releases.json"), std::string::npos);
  }
  // A value that is set is returned untouched, surrounding spaces included.
  test::ScopedEnv set("KR_APP_RELEASES_URL", " https://mirror.test/r.json ");
  EXPECT_EQ(app_releases_url(), " https://mirror.test/r.json ");
}

}  // namespace
}  // namespace kr
