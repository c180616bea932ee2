#include "app/setup.hpp"

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "store/local_store.hpp"
#include "support/temp_dir.hpp"

namespace kr {
namespace {

struct HookRun {
  test::TempDir data;
  test::ScopedEnv data_home{"XDG_DATA_HOME", data.path().string()};
  test::ScopedEnv app_dir{"KR_APP_DIR", (data / "app").string()};
  App app{this_build(), [](const std::string&, const std::string&) {}};

  ~HookRun() { log::set_sinks({}); }
};

TEST(SetupHook, OpensTheStoreAfterLoggingAndRegistersIt) {
  HookRun run;
  auto hook = setup_hook(run.app);
  ASSERT_TRUE(hook.ok()) << hook.error();
  auto store = run.app.state<LocalStore>();
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->query("select 1", {}).ok());
  auto log = test::read_file(run.data / "app" / "logs" / "Korvane Desktop.log");
  auto started = log.find("[korvane_desktop_lib] Korvane Desktop ");
  auto applied = log.find("[korvane_desktop_lib::store] local store: schema ");
  ASSERT_NE(started, std::string::npos) << log;
  ASSERT_NE(applied, std::string::npos) << log;
  EXPECT_LT(started, applied);
}

TEST(SetupHook, FailsWhenTheStoreCannotBeOpened) {
  HookRun run;
  test::write_file(run.data / "app" / "store" / "cluster" / "PG_VERSION", "99\n");
  auto hook = setup_hook(run.app);
  ASSERT_FALSE(hook.ok());
  EXPECT_EQ(
      hook.error().rfind(
          "cannot open the local store at " + (run.data / "app" / "store").string() + ": ", 0),
      0u)
      << hook.error();
  EXPECT_FALSE(run.app.state<LocalStore>());
  auto log = test::read_file(run.data / "app" / "logs" / "Korvane Desktop.log");
  EXPECT_NE(
      log.find("[ERROR][korvane_desktop_lib] the local store is unavailable: " + hook.error()),
      std::string::npos)
      << log;
}

}  // namespace
}  // namespace kr
