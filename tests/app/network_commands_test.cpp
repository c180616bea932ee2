// The commands that reach the network, called through the dispatcher of the real command
// table as the page calls them, against a loopback HTTPS server with a test authority.
#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "runtime/dispatcher.hpp"
#include "support/loopback_http.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"
#include "support/test_authority.hpp"

namespace kr {
namespace {

using test::LoopbackHttp;

// The single release is newer than the app's 0.1.31 build. Its download url "app.deb" is relative,
// and the test expects it resolved against the releases address to server_.url("/app.deb").
const char kReleases[] = R"({"schemaVersion": 1, "releases": [
  {"version": "0.2.0", "platform": "linux-x86_64",
   "downloads": [{"format": "deb", "sizeBytes": 10, "url": "app.deb"}]}]})";

// The catalogue offers ember 1.1.0 while installed.json says 1.0.0, so the view reports
// "outdated". The url, sha256 and command fields do not appear in the view.
const char kCatalogue[] = R"({"schemaVersion": 1, "engines": [
  {"id": "ember", "name": "Ember", "description": "A test engine.", "licence": "MIT",
   "sourceUrl": "https://src.test/ember", "releases": [
     {"version": "1.1.0", "platform": "linux-x86_64", "url": "https://dl.test/e.zip",
      "sha256": "00", "sizeBytes": 5, "command": "ember"}]}]})";

// The server matches the path with a space on each side, so only the exact path in the request
// line counts. Any other path gets 200 with the reason "Fine Thanks", and the probe must still
// report the standard "200 OK".
LoopbackHttp::Reply serve(const std::string& line) {
  if (line.find(" /releases.json ") != std::string::npos) {
    return LoopbackHttp::response(200, "OK", kReleases);
  }
  if (line.find(" /catalogue.json ") != std::string::npos) {
    return LoopbackHttp::response(200, "OK", kCatalogue);
  }
  return LoopbackHttp::response(200, "Fine Thanks", "");
}

class NetworkCommands : public ::testing::Test {
 protected:
  // server_ is built with authority_, which is declared earlier and so already exists. The
  // installed-engines record is written under the data folder that data_ points XDG_DATA_HOME at.
  NetworkCommands() : server_(serve, &authority_), dispatcher_(app_, command_table()) {
    test::write_file(root_ / "data" / "Korvane" / "engines" / "installed.json",
                     R"({"engines": [{"id": "ember", "version": "1.0.0"}]})");
  }

  test::TempDir root_;
  test::ScopedEnv data_{"XDG_DATA_HOME", (root_ / "data").string()};
  test::ScopedEnv app_dir_{"KR_APP_DIR", (root_ / "app").string()};
  test::TestAuthority authority_;
  // The trust override lives as long as the fixture, so every command's HTTPS request accepts the
  // test server.
  test::ScopedEnv trust_ = authority_.trusted();
  LoopbackHttp server_;
  // These URLs need server_'s port, which is why they are declared after server_.
  test::ScopedEnv releases_{"KR_APP_RELEASES_URL", server_.url("/releases.json")};
  // The catalogue address carries a leading space, yet the view reports it without one, so the
  // address is trimmed before use.
  test::ScopedEnv catalogue_{"KR_ENGINE_CATALOGUE_URL", " " + server_.url("/catalogue.json")};
  // app_ is declared after all the environment overrides, so it sees them. Its version, 0.1.31, is
  // what the update check reports as installedVersion and compares against 0.2.0.
  App app_{BuildInfo{"0.1.31", "abcdef0"}, nullptr};
  // dispatcher_ is declared last because it takes app_ and the real command table.
  Dispatcher dispatcher_;
};

TEST_F(NetworkCommands, UpdateCheckAnswersItsRecord) {
  auto update = test::run_command(dispatcher_, "app_update");
  ASSERT_TRUE(update.ok()) << update.error();
  EXPECT_EQ(update->dump(),
            R"({"status":"outdated","installedVersion":"0.1.31","platform":"linux-x86_64",)"
            R"("url":")" +
                server_.url("/releases.json") +
                R"(","latestVersion":"0.2.0","downloads":[{"format":"deb","sizeBytes":10,)"
                R"("url":")" +
                server_.url("/app.deb") + R"("}],"note":null})");
}

TEST_F(NetworkCommands, CatalogueAnswersItsView) {
  auto view = test::run_command(dispatcher_, "fetch_engine_catalogue");
  ASSERT_TRUE(view.ok()) << view.error();
  EXPECT_EQ(view->dump(),
            R"({"url":")" + server_.url("/catalogue.json") +
                R"(","platform":"linux-x86_64","engines":[{"id":"ember","name":"Ember",)"
                R"("description":"A test engine.","licence":"MIT","sourceUrl":)"
                R"("https://src.test/ember","latest":{"version":"1.1.0","sizeBytes":5},)"
                R"("installedVersion":"1.0.0","status":"outdated","problem":""}]})");
}

TEST_F(NetworkCommands, ProbeNamesTheStandardPhrase) {
  // The address "/" matches neither file, so serve answers with its fallback reason phrase.
  auto reply = test::run_command(dispatcher_, "net_probe", {{"url", server_.url("/")}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply, "ok: 200 OK");
}

}  // namespace
}  // namespace kr
