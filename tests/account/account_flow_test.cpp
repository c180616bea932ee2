// Sign-in, refresh and sign-out against the test OpenID provider on loopback, through the fake
// browser and the real desktop keyring (run inside dbus-run-session with gnome-keyring).
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "account/account_commands.hpp"
#include "account/credentials.hpp"
#include "account/lib.hpp"
#include "oidc_world.hpp"
#include "runtime/dispatcher.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace kr::account {
namespace {

using Kind = AccountError::Kind;
using json = nlohmann::json;
using namespace std::chrono_literals;
using test::FakeBrowser;
using test::TestProvider;

// Fails the current test when the keyring cannot be read. An absent entry is not a failure; it
// comes back as an empty optional.
std::optional<std::string> stored_token(const std::string& subject) {
  auto token = KeyringStore().load_refresh_token(subject);
  EXPECT_TRUE(token) << token.error().text();
  return token ? *token : std::nullopt;
}

void forget(const std::string& subject) {
  // ASSERT is usable here because the helper returns void. Deleting a subject that has no entry is
  // expected to succeed.
  ASSERT_TRUE(KeyringStore().delete_refresh_token(subject));
}

TEST(AccountFlow, SignInRefreshAndSignOutRevokes) {
  // Clears any entry left by an earlier run, so the stored-token checks see only this test's
  // writes.
  forget("alice");
  TestProvider provider(json{{"accessTokenTtl", 30}});
  FakeBrowser browser;
  auto account = test::real_account(provider.config());

  auto session = account->sign_in();
  ASSERT_TRUE(session) << session.error().text();
  EXPECT_EQ(session->sub, "alice");
  EXPECT_EQ(session->display_name, "Alice Example");
  EXPECT_EQ(session->email, "alice@example.test");
  EXPECT_EQ(account->current()->sub, "alice");
  EXPECT_NE(browser.answered().find("Return to Korvane to finish signing in."), std::string::npos);
  // The refresh token stored by the sign-in, kept to show that the first refresh replaces it.
  auto first = stored_token("alice");
  ASSERT_TRUE(first);

  // 30 s of life is less than the 60 s margin: the first use refreshes, and the provider
  // rotates the refresh token of a public client.
  auto access = account->access_token();
  ASSERT_TRUE(access) << access.error().text();
  auto rotated = stored_token("alice");
  ASSERT_TRUE(rotated);
  EXPECT_NE(*rotated, *first);

  ASSERT_TRUE(account->sign_out());
  EXPECT_FALSE(account->current());
  EXPECT_FALSE(stored_token("alice"));
  // The revoked token no longer buys an access token.
  HttpNetwork network;
  // Calls the token endpoint directly with the last stored token, to prove that sign-out revoked
  // it at the provider and not only in the keyring.
  auto refused = network.refresh(provider.issuer() + "/token", {*rotated, provider.client_id()});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::HttpStatus);
  EXPECT_EQ(refused.error().status, 400);
  EXPECT_EQ(account->access_token().error().kind, Kind::NotSignedIn);
  // Signed out already: nothing to do.
  EXPECT_TRUE(account->sign_out());
}

TEST(AccountFlow, FaultsEndTheSignInWithNothingStored) {
  struct Case {
    std::string what;
    json provider;
    std::string browser;
    Kind fault;
  };
  // Each case gets a fresh provider and browser. The browser's word picks how it answers the
  // redirect, and the provider's JSON sets its fault.
  std::vector<Case> cases{
      {"the state was altered", json::object(), "wrong-state", Kind::StateMismatch},
      {"the state was dropped", json::object(), "no-state", Kind::StateMismatch},
      {"the code was dropped", json::object(), "no-code", Kind::MissingCode},
      {"the user cancelled", json::object(), "deny", Kind::BrowserIncomplete},
      {"the profile is someone else's", json{{"userinfoSub", "mallory"}}, "login",
       Kind::SubjectMismatch},
      {"no refresh token", json{{"refreshTokens", false}}, "login", Kind::MissingRefreshToken},
      {"the token endpoint refuses", json{{"tokenStatus", 400}}, "login", Kind::HttpStatus},
  };
  for (const auto& c : cases) {
    // Cleared before each case, so a token from the previous case cannot pass the nothing-stored
    // check.
    forget("alice");
    TestProvider provider(c.provider);
    FakeBrowser browser(c.browser);
    auto account = test::real_account(provider.config());
    auto session = account->sign_in();
    ASSERT_FALSE(session) << c.what;
    EXPECT_EQ(session.error().kind, c.fault) << c.what << ": " << session.error().text();
    EXPECT_FALSE(account->current()) << c.what;
    EXPECT_FALSE(stored_token("alice")) << c.what;
    if (c.fault == Kind::BrowserIncomplete) {
      EXPECT_EQ(session.error().text(),
                "the browser did not complete sign-in (End-User aborted interaction)");
      EXPECT_NE(browser.answered().find("Sign-in was cancelled."), std::string::npos);
    }
    if (c.fault == Kind::HttpStatus) {
      // The provider echoed the form: neither the code nor the verifier reaches the text.
      auto text = session.error().text();
      // rfind at position 0 is a prefix test.
      EXPECT_EQ(text.rfind("the sign-in server returned 400: refused: grant_type=", 0), 0u) << text;
      EXPECT_NE(text.find("&code=\u2026&"), std::string::npos) << text;
      EXPECT_NE(text.find("&code_verifier=\u2026"), std::string::npos) << text;
    }
  }
}

TEST(AccountFlow, PlainHttpAuthorityIsRefusedBeforeAnyRequest) {
  // No provider runs here. The http: authority must be refused before any request, with the
  // Network kind.
  auto account = test::real_account({"http://id.example", "korvane-test"});
  auto session = account->sign_in();
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind, Kind::Network);
  EXPECT_NE(session.error().text().find("only https: addresses"), std::string::npos);
}

TEST(AccountFlow, ProviderWithoutExpiryOrRevocation) {
  forget("alice");
  TestProvider provider(json{{"omitExpiresIn", true}, {"revocation", false}});
  FakeBrowser browser;
  auto account = test::real_account(provider.config());
  auto session = account->sign_in();
  ASSERT_TRUE(session) << session.error().text();
  auto first = stored_token("alice");
  // Without expires_in the access token is due at once.
  ASSERT_TRUE(account->access_token());
  // The stored token changed, so the first access_token call refreshed at once.
  EXPECT_NE(stored_token("alice"), first);
  // No revocation endpoint: sign-out only deletes the entry.
  ASSERT_TRUE(account->sign_out());
  EXPECT_FALSE(stored_token("alice"));
}

TEST(AccountFlow, StateAnswersAtOnceWhileSignOutWaitsOnTheNetwork) {
  forget("alice");
  test::TempDir gate;
  // The provider writes "arrived" into this directory when the revocation comes in, and holds the
  // revocation until "release" appears there.
  TestProvider provider(json{{"revocationGate", gate.path().string()}});
  FakeBrowser browser;
  auto account = test::real_account(provider.config());
  ASSERT_TRUE(account->sign_in());
  auto ending = std::async(std::launch::async, [&] { return account->sign_out(); });
  // The provider holds the revocation until it is released: sign-out now waits on the network.
  ASSERT_TRUE(test::wait_for_path(gate / "arrived"));
  // current() is asked from another thread while the sign-out is blocked. It must answer within 10
  // s without waiting for the sign-out to end.
  auto state = std::async(std::launch::async, [&] { return account->current(); });
  auto answered = state.wait_for(10s);
  // A zero wait reports timeout only while the sign-out is still running, which shows the state
  // answered during it.
  bool still_signing_out = ending.wait_for(0s) == std::future_status::timeout;
  // Released before the assertions. Otherwise a failing ASSERT would leave the futures'
  // destructors waiting on a sign-out that never ends.
  test::write_file(gate / "release", "");
  ASSERT_EQ(answered, std::future_status::ready) << "the state waited for the sign-out";
  EXPECT_TRUE(still_signing_out);
  // While the sign-out is still under way, the account already reads as signed out.
  EXPECT_FALSE(state.get());
  EXPECT_TRUE(ending.get());
}

TEST(Keyring, EntriesByServiceAndSubject) {
  KeyringStore store;
  // Deleting an absent entry succeeds, even twice in a row.
  ASSERT_TRUE(store.delete_refresh_token("bob"));
  ASSERT_TRUE(store.delete_refresh_token("bob"));
  EXPECT_FALSE(stored_token("bob"));
  ASSERT_TRUE(store.store_refresh_token("bob", "one"));
  // A second store for the same subject replaces the first, and another subject keeps its own
  // entry.
  ASSERT_TRUE(store.store_refresh_token("bob", "two"));
  ASSERT_TRUE(store.store_refresh_token("carol", "three"));
  EXPECT_EQ(stored_token("bob"), "two");
  ASSERT_TRUE(store.delete_refresh_token("bob"));
  EXPECT_FALSE(stored_token("bob"));
  EXPECT_EQ(stored_token("carol"), "three");
  forget("carol");
}

// The commands as the page calls them, over an Account built as the setup hook builds it.
struct Program {
  // Done in the body, after both members exist. app is declared before dispatcher, so the
  // dispatcher is built over a constructed App.
  Program() { app.manage<Account>(Account::connect({oidc_authority(), oidc_client_id()})); }
  CommandResult call(const std::string& name) { return test::run_command(dispatcher, name); }

  // The second argument is a callback taking two strings; here it does nothing.
  App app{BuildInfo{"0.1.0", "abcdef0"}, [](const std::string&, const std::string&) {}};
  Dispatcher dispatcher{app, account_commands()};
};

TEST(AccountCommands, StateSignInAndSignOut) {
  TestProvider provider;
  FakeBrowser browser;
  // A token left by an earlier run does not sign anyone in.
  ASSERT_TRUE(KeyringStore().store_refresh_token("alice", "from-an-earlier-run"));
  {
    // A client id of only blanks counts as unset, so sign-in is refused with the setup message.
    test::ScopedEnv client("KR_OIDC_CLIENT_ID", " \t");
    Program unset;
    auto refused = unset.call("account_sign_in");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "Cloud sign-in is not set up for this build yet. A developer can point it at a "
              "test client with KR_OIDC_CLIENT_ID.");
  }
  test::ScopedEnv authority("KR_OIDC_AUTHORITY", provider.issuer());
  test::ScopedEnv client("KR_OIDC_CLIENT_ID", provider.client_id());
  Program program;
  auto state = program.call("account_state");
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->is_null());

  auto signed_in = program.call("account_sign_in");
  ASSERT_TRUE(signed_in) << signed_in.error();
  EXPECT_EQ(signed_in->dump(),
            R"({"sub":"alice","name":"Alice Example","email":"alice@example.test"})");
  EXPECT_EQ(program.call("account_state")->dump(), signed_in->dump());
  // This sign-in replaced the entry left by the earlier run with its own token.
  EXPECT_NE(stored_token("alice"), "from-an-earlier-run");

  auto ended = program.call("account_sign_out");
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_TRUE(ended->is_null());
  EXPECT_TRUE(program.call("account_state")->is_null());
  EXPECT_FALSE(stored_token("alice"));
}

TEST(AccountCommands, SettingsFallBackOnlyWhenBlank) {
  {
    test::ScopedEnv authority("KR_OIDC_AUTHORITY", " https://id.example ");
    // A value with text is kept verbatim, spaces included; only a blank value falls back.
    EXPECT_EQ(oidc_authority(), " https://id.example ");
  }
  test::ScopedEnv authority("KR_OIDC_AUTHORITY", "   ");
  // std::nullopt unsets the variable, so an absent client id falls back too.
  test::ScopedEnv client("KR_OIDC_CLIENT_ID", std::nullopt);
  EXPECT_EQ(oidc_authority(), KR_DEFAULT_OIDC_AUTHORITY);
  EXPECT_EQ(oidc_client_id(), KR_DEFAULT_OIDC_CLIENT_ID);
}

}  // namespace
}  // namespace kr::account
