/*
 * Tests setup_hook against a fresh data folder: one run where the local store opens and one where
 * it fails. HookRun points XDG_DATA_HOME and KR_APP_DIR into a temporary folder before the App is
 * built, and it resets the log sinks when done. The hook must register a LocalStore and a
 * PeerState on the app and write the start line to the log before the store's schema line. When
 * the store cannot open, the hook still returns successfully. The failure then reaches the
 * callback, the log, and any statement already handed to the store.
 */
#include "app/setup.hpp"

#include <gtest/gtest.h>

#include <future>

#include "common/log.hpp"
#include "peer/peer_state.hpp"
#include "store/local_store.hpp"
#include "support/temp_dir.hpp"

namespace kr {
namespace {

// The members are built in declaration order, so both variables are set before app is constructed.
struct HookRun {
  test::TempDir data;
  test::ScopedEnv data_home{"XDG_DATA_HOME", data.path().string()};
  test::ScopedEnv app_dir{"KR_APP_DIR", (data / "app").string()};
  App app{this_build(), [](const std::string&, const std::string&) {}};

  // Clearing the sinks stops logging into a folder that is removed together with data.
  ~HookRun() { log::set_sinks({}); }
};

TEST(SetupHook, OpensTheStoreAfterLoggingAndRegistersIt) {
  HookRun run;
  auto hook = setup_hook(run.app, [](std::string reason) { ADD_FAILURE() << reason; });
  ASSERT_TRUE(hook.ok()) << hook.error();
  auto store = run.app.state<LocalStore>();
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->query("select 1", {}).ok());
  auto peer = run.app.state<PeerState>();
  ASSERT_TRUE(peer);
  // A fresh peer state starts at generation 0 and has no player connected, so send fails with this
  // exact text.
  EXPECT_EQ(peer->generation(), 0u);
  EXPECT_EQ(peer->send("x").error(), "there is no player connected");
  auto log = test::read_file(run.data / "app" / "logs" / "Korvane Desktop.log");
  auto started = log.find("[korvane_desktop_lib] Korvane Desktop ");
  auto applied = log.find("[korvane_desktop_lib::store] local store: schema ");
  ASSERT_NE(started, std::string::npos) << log;
  ASSERT_NE(applied, std::string::npos) << log;
  // The start line must come before the schema line, which shows logging was set up before the
  // store opened.
  EXPECT_LT(started, applied);
}

// The hook returns while the store opens; the failure comes afterwards, logged first, and
// a statement handed over meanwhile fails with the same text rather than waiting for ever.
TEST(SetupHook, ReportsAStoreThatCannotBeOpenedAfterLoggingIt) {
  HookRun run;
  // A PG_VERSION of 99 in the cluster folder makes the store fail to open.
  test::write_file(run.data / "app" / "store" / "cluster" / "PG_VERSION", "99\n");
  std::promise<std::string> failed;
  auto reported = failed.get_future();
  auto hook =
      setup_hook(run.app, [&failed](std::string reason) { failed.set_value(std::move(reason)); });
  ASSERT_TRUE(hook.ok()) << hook.error();
  auto store = run.app.state<LocalStore>();
  ASSERT_TRUE(store);
  // The statement is issued before the failure is known, and it must end with that failure rather
  // than wait.
  auto statement = store->query("select 1", {});
  // This blocks until the hook's failure callback delivers its reason.
  auto reason = reported.get();
  EXPECT_EQ(
      reason.rfind("cannot open the local store at " + (run.data / "app" / "store").string() + ": ",
                   0),
      0u)
      << reason;
  ASSERT_FALSE(statement.ok());
  EXPECT_EQ(statement.error(), reason);
  auto log = test::read_file(run.data / "app" / "logs" / "Korvane Desktop.log");
  EXPECT_NE(log.find("[ERROR][korvane_desktop_lib] the local store is unavailable: " + reason),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace kr
