// The keyring's failure path: no Secret Service on the session bus.
#include <gtest/gtest.h>

#include "account/credentials.hpp"
#include "oidc_world.hpp"
#include "support/temp_dir.hpp"

namespace kr::account {
namespace {

TEST(NoKeyring, SignInFailsAtStoringAndEveryOperationFails) {
  test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kr-no-bus");
  test::TestProvider provider;
  test::FakeBrowser browser;
  auto account = test::real_account(provider.config());
  auto session = account->sign_in();
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind, AccountError::Kind::Credentials);
  EXPECT_EQ(session.error().text().rfind("the OS credential store rejected the request (", 0), 0u)
      << session.error().text();
  EXPECT_FALSE(account->current());
  // Still signed out, so sign-out has nothing to delete; the store itself refuses everything.
  EXPECT_TRUE(account->sign_out());
  KeyringStore store;
  EXPECT_EQ(store.delete_refresh_token("alice").error().text(), session.error().text());
  EXPECT_FALSE(store.load_refresh_token("alice"));
}

}  // namespace
}  // namespace kr::account
