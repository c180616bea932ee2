/*
 * Checks how the engine catalogue is fetched, decoded and shown. A loopback HTTPS server answers
 * from a fixed map of paths to canned replies. fetch_catalogue_document turns a reply into an
 * EngineCatalogue or a worded failure. build_catalogue_view then joins that catalogue with the
 * installed engines into one row per engine: latest release, installed version, status and
 * problem. Further tests pin newest_release's version ordering, install_status's comparison and
 * how catalogue_url reads its environment variable.
 */
#include "engines/catalogue.hpp"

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

// Builds one release object in the named-field form; only version, platform and size vary.
std::string release(const std::string& version, const std::string& platform = "linux-x86_64",
                    std::uint64_t size = 100) {
  return R"({"version": ")" + version + R"(", "platform": ")" + platform +
         R"(", "url": "https://dl.test/e.zip", "sha256": "ab", "sizeBytes": )" +
         std::to_string(size) + R"(, "command": "bin/engine"})";
}

// A release whose size is written as given.
std::string sized(const std::string& size) {
  // The size goes in as raw text, so values such as -1 or 1.5 reach the decoder as numbers of
  // those shapes.
  return R"({"version": "1.0.0", "platform": "linux-x86_64", "url": "u", "sha256": "s",
             "sizeBytes": )" +
         size + R"(, "command": "c"})";
}

std::string engine(const std::string& id, const std::string& releases) {
  return R"({"id": ")" + id + R"(", "name": "Engine )" + id +
         R"(", "description": "d", "licence": "GPL-3.0", "sourceUrl": "https://src.test/)" + id +
         R"(", "releases": [)" + releases + "]}";
}

std::string catalogue(const std::string& engines, const std::string& schema = "1") {
  return R"({"schemaVersion": )" + schema + R"(, "engines": [)" + engines + "]}";
}

const std::map<std::string, LoopbackHttp::Reply>& published() {
  // Built once and shared by every request. In the main catalogue, alpha tests ordering: 1.10.0
  // must beat 1.9.0, which text order would not, and must beat its own 1.10.0-rc.1. beta has no
  // release for this platform, gamma mixes a valid version with an unreadable one, and delta
  // carries pre-release and build parts. The other documents cover the positional array form,
  // wrong or missing schema, a missing field, a duplicate key, bad sizes, trailing text, a server
  // error, a short body and a server that stops sending.
  static const std::map<std::string, LoopbackHttp::Reply> documents = {
      {"/engines/catalogue.json",
       LoopbackHttp::response(
           200, "OK",
           catalogue(engine("alpha", release("1.9.0") + "," + release("1.10.0", "linux-x86_64", 7) +
                                         "," + release("1.10.0-rc.1")) +
                     "," + engine("beta", release("banana", "windows-x86_64")) + "," +
                     engine("gamma", release("1.0.0") + "," + release("banana")) + "," +
                     engine("delta", release("2.0.0-beta+exp.sha.5114f85")) + "," +
                     engine("epsilon", release("1.2.0"))))},
      {"/positional.json",
       LoopbackHttp::response(200, "OK",
                              R"([1, [["p", "P", "", "", "", [["1.0.0", "linux-x86_64", "u",
                                   "s", 3, "c", ["-x"], 2]]]]])")},
      {"/schema2.json", LoopbackHttp::response(200, "OK", catalogue(engine("a", ""), "2"))},
      {"/schema0.json", LoopbackHttp::response(200, "OK", catalogue("", "0"))},
      {"/no-engines.json", LoopbackHttp::response(200, "OK", R"({"schemaVersion": 1})")},
      {"/no-schema.json", LoopbackHttp::response(200, "OK", R"({"engines": []})")},
      {"/twice.json",
       LoopbackHttp::response(200, "OK", R"({"schemaVersion": 1, "engines": [], "engines": []})")},
      {"/negative.json", LoopbackHttp::response(200, "OK", catalogue(engine("a", sized("-1"))))},
      {"/fraction.json", LoopbackHttp::response(200, "OK", catalogue(engine("a", sized("1.5"))))},
      {"/trailing.json", LoopbackHttp::response(200, "OK", catalogue("") + " x")},
      {"/broken.json", LoopbackHttp::response(500, "Kaput", "")},
      {"/truncated.json",
       std::string("HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n{\"schemaVersion\": 1")},
      {"/stalled.json",
       LoopbackHttp::Reply::stalling("HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n{")},
  };
  return documents;
}

LoopbackHttp::Reply serve(const std::string& line) {
  // The path is the text between the first and second spaces of the request line, so "GET /x.json
  // HTTP/1.1" gives "/x.json". Unknown paths get a 404.
  auto path = line.substr(line.find(' ') + 1);
  path = path.substr(0, path.find(' '));
  auto found = published().find(path);
  return found != published().end() ? found->second
                                    : LoopbackHttp::Reply(LoopbackHttp::response(404, "Nah", "x"));
}

class CatalogueFetch : public ::testing::Test {
 protected:
  // Members are built in declaration order. authority_ and trust_ come before server_, so the
  // server gets a live authority, and the trust setting is in place before the server and client
  // exist.
  CatalogueFetch() : server_(serve, &authority_) {}

  Result<EngineCatalogue> fetch(const std::string& path) {
    return fetch_catalogue_document(server_.url(path), client_);
  }

  test::TestAuthority authority_;
  test::ScopedEnv trust_ = authority_.trusted();
  LoopbackHttp server_;
  HttpClient client_{HttpClient::Limits{5s, 1s, 0s}};
};

InstalledEngine installed(const std::string& id, const std::string& version) {
  return InstalledEngine{id, id, version, "/e/" + id + "/" + version, true, ""};
}

TEST_F(CatalogueFetch, BuildsTheViewOfEveryEngine) {
  auto document = fetch("/engines/catalogue.json");
  ASSERT_TRUE(document.ok()) << document.error();
  // alpha is installed twice, at 1.9.0 and 1.10.0, yet its row reports 1.9.0 and outdated.
  // epsilon's installed "1.2" is not a full version.
  auto view = build_catalogue_view("https://c.test/x", "linux-x86_64", *document,
                                   {installed("alpha", "1.9.0"), installed("alpha", "1.10.0"),
                                    installed("beta", "0.1.0"), installed("epsilon", "1.2")});
  struct Row {
    const char* latest;
    const char* installed;
    const char* status;
    const char* problem;
  };
  // Rows follow catalogue order. gamma is unavailable, with the parse error as its problem,
  // although its 1.0.0 is readable: one unreadable release for the platform spoils the engine.
  // epsilon still counts as outdated when its installed version cannot be read, and the problem
  // says so.
  const Row rows[] = {
      {R"({"version":"1.10.0","sizeBytes":7})", R"("1.9.0")", "outdated", ""},
      {"null", R"("0.1.0")", "unavailable", "no release published for linux-x86_64"},
      {"null", "null", "unavailable",
       "release version \"banana\" is not a semantic version: unexpected character \"b\" while "
       "parsing major version number"},
      {R"({"version":"2.0.0-beta+exp.sha.5114f85","sizeBytes":100})", "null", "not-installed", ""},
      {R"({"version":"1.2.0","sizeBytes":100})", R"("1.2")", "outdated",
       "installed version \"1.2\" could not be read (unexpected end of input after minor version "
       "number, expected '.'), so it cannot be compared with 1.2.0"},
  };
  // ordered_json keeps members in the order the view writes them, which the full dump below
  // checks.
  ordered_json json = view;
  EXPECT_EQ(json["url"], "https://c.test/x");
  EXPECT_EQ(json["platform"], "linux-x86_64");
  ASSERT_EQ(json["engines"].size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& entry = json["engines"][i];
    EXPECT_EQ(entry["latest"].dump(), rows[i].latest) << i;
    EXPECT_EQ(entry["installedVersion"].dump(), rows[i].installed) << i;
    EXPECT_EQ(entry["status"], rows[i].status) << i;
    EXPECT_EQ(entry["problem"], rows[i].problem) << i;
  }
  EXPECT_EQ(json["engines"][0].dump(),
            R"({"id":"alpha","name":"Engine alpha","description":"d","licence":"GPL-3.0",)"
            R"("sourceUrl":"https://src.test/alpha","latest":{"version":"1.10.0","sizeBytes":7},)"
            R"("installedVersion":"1.9.0","status":"outdated","problem":""})");

  auto positional = fetch("/positional.json");
  ASSERT_TRUE(positional.ok()) << positional.error();
  // The positional form carries args and instances, which the named form leaves empty and unset.
  const auto& only = positional->engines.at(0).releases.at(0);
  EXPECT_EQ(only.args, std::vector<std::string>{"-x"});
  EXPECT_EQ(only.instances, 2u);
  EXPECT_TRUE(document->engines[0].releases[0].args.empty());
  EXPECT_FALSE(document->engines[0].releases[0].instances);
}

TEST_F(CatalogueFetch, FailsWithTheReasonInWords) {
  auto at = [this](const std::string& path) { return server_.url(path); };
  // Each failure message is checked whole. HTTP statuses are named in words, schema 2 and schema 0
  // get different advice, and decoding errors give the field and its position.
  const std::pair<std::string, std::string> cases[] = {
      {"/nowhere.json",
       "the engine catalogue at " + at("/nowhere.json") + " answered HTTP 404 Not Found"},
      {"/broken.json", "the engine catalogue at " + at("/broken.json") +
                           " answered HTTP 500 Internal Server Error"},
      {"/schema2.json",
       "the engine catalogue is schema version 2; this app reads version 1. Update Korvane to "
       "install engines."},
      {"/schema0.json",
       "the engine catalogue is schema version 0, older than the version 1 this app reads."},
      {"/no-engines.json", "the engine catalogue at " + at("/no-engines.json") +
                               " is invalid: missing field `engines` at line 1 column 20"},
      {"/no-schema.json", "the engine catalogue at " + at("/no-schema.json") +
                              " is invalid: missing field `schemaVersion` at line 1 column 15"},
      {"/twice.json", "the engine catalogue at " + at("/twice.json") +
                          " is invalid: duplicate field `engines` at line 1 column 45"},
  };
  for (const auto& [path, failure] : cases) {
    auto document = fetch(path);
    ASSERT_FALSE(document.ok()) << path;
    EXPECT_EQ(document.error(), failure);
  }
  // Only the start of each message is fixed here; the rest comes from the decoder or the
  // transport. The plain-http address is refused for its scheme.
  const std::pair<std::string, std::string> prefixes[] = {
      {"/negative.json", "the engine catalogue at " + at("/negative.json") + " is invalid: "},
      {"/fraction.json", "the engine catalogue at " + at("/fraction.json") + " is invalid: "},
      {"/trailing.json", "the engine catalogue at " + at("/trailing.json") + " is invalid: "},
      {"/truncated.json", "cannot read the engine catalogue at " + at("/truncated.json") + ": "},
      {"/stalled.json", "cannot read the engine catalogue at " + at("/stalled.json") + ": "},
      {"http://192.0.2.1/engines/catalogue.json",
       "cannot reach the engine catalogue at http://192.0.2.1/engines/catalogue.json: only https:"},
  };
  for (const auto& [path, prefix] : prefixes) {
    // Entries starting with / are paths on the loopback server; the other is passed as a whole
    // URL.
    auto document = path[0] == '/' ? fetch(path) : fetch_catalogue_document(path, client_);
    ASSERT_FALSE(document.ok()) << path;
    EXPECT_EQ(document.error().rfind(prefix, 0), 0u) << document.error();
  }
}

TEST(NewestRelease, PicksTheGreatestVersionOfThePlatform) {
  // Sizes count up from 1, so the size of the chosen release shows which of two equal versions
  // won.
  auto releases_of = [](std::vector<std::pair<std::string, std::string>> list) {
    std::vector<CatalogueRelease> out;
    std::uint64_t size = 0;
    for (auto& [version, platform] : list) {
      out.push_back({version, platform, "u", "s", ++size, "c", {}, std::nullopt});
    }
    return out;
  };
  const std::string linux = "linux-x86_64";
  auto a = releases_of({{"1.9.0", linux}, {"1.10.0", linux}, {"1.10.0-rc.1", linux}});
  EXPECT_EQ(newest_release(a, linux)->value().release->version, "1.10.0");
  auto b = releases_of({{"2.0.0-beta", linux}, {"1.9.9", linux}});
  EXPECT_EQ(newest_release(b, linux)->value().release->version, "2.0.0-beta");
  auto twice = releases_of({{"1.0.0", linux}, {"1.0.0", linux}});
  // Of two releases with the same version, the first (size 1) is kept.
  EXPECT_EQ(newest_release(twice, linux)->value().release->size_bytes, 1u);
  // Platforms must match exactly, so "LINUX-X86_64" is not linux-x86_64. A release for another
  // platform is not parsed, so "banana" causes no error: the result is success with nothing found.
  auto elsewhere = releases_of({{"banana", "windows-x86_64"}, {"Linux", "LINUX-X86_64"}});
  auto none = newest_release(elsewhere, linux);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}

TEST(InstallStatus, ComparesTheInstalledVersion) {
  auto newest = SemVer::parse("1.2.0").value();
  struct Case {
    std::optional<std::string> installed;
    std::optional<SemVer> newest;
    const char* status;
  };
  // An installed version newer than the newest published one is current. A pre-release of 1.2.0
  // sorts below it and is outdated. With no newest release the engine is unavailable even when
  // installed.
  const Case cases[] = {
      {"1.2.0", newest, "current"},           {"1.3.0", newest, "current"},
      {"1.1.9", newest, "outdated"},          {std::nullopt, newest, "not-installed"},
      {"1.2.0", std::nullopt, "unavailable"}, {"1.2.0-rc.1", newest, "outdated"},
  };
  for (const auto& c : cases) {
    auto status = install_status(c.installed, c.newest);
    EXPECT_EQ(status.status, c.status) << c.installed.value_or("none");
    EXPECT_EQ(status.problem, "");
  }
}

TEST(CatalogueUrl, TrimsTheVariableAndFallsBackWhenBlank) {
  {
    // A value of blanks only falls back to the built-in address, so only its scheme and path are
    // checked.
    test::ScopedEnv blank("KR_ENGINE_CATALOGUE_URL", "   ");
    EXPECT_EQ(catalogue_url().rfind("https://", 0), 0u);
    EXPECT_NE(catalogue_url().find("/engines/catalogue.json"), std::string::npos);
  }
  // The spaces and the tab around the value are trimmed.
  test::ScopedEnv set("KR_ENGINE_CATALOGUE_URL", "  https://mirror.test/c.json\t");
  EXPECT_EQ(catalogue_url(), "https://mirror.test/c.json");
}

}  // namespace
}  // namespace kr
