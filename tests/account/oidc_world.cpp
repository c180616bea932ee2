/*
 * Runs the OpenID test provider and a fake system browser for account tests, and builds an account
 * that uses the real network, keyring and loopback flow. TestProvider starts provider.mjs under
 * node and blocks until the script prints its ready line, then keeps the issuer it announced and
 * kills the process when destroyed. FakeBrowser puts the fixtures folder first on PATH and sets
 * the browser's mode, user and log file for as long as it lives. answered() polls for the log file
 * that the browser writes once the program's listener has replied to it.
 */
#include "oidc_world.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "common/line_reader.hpp"
#include "common/process.hpp"

namespace kr::test {
namespace {

// The fixtures folder holds provider.mjs and the fake browser program, and comes from the
// KR_OIDC_FIXTURES macro.
const std::string kFixtures = KR_OIDC_FIXTURES;

// The fixtures folder goes ahead of the current PATH, so the fake browser there shadows any real
// one. When PATH is unset, /usr/bin:/bin still lets node and the system tools be found.
std::string path_with_browser() {
  const char* path = std::getenv("PATH");
  return kFixtures + ":" + (path ? path : "/usr/bin:/bin");
}

}  // namespace

TestProvider::TestProvider(nlohmann::json options) : options_(std::move(options)) {
  // The options reach provider.mjs as a single JSON argument on its command line.
  auto started = start_program({"node", {kFixtures + "/provider.mjs", options_.dump()}, {}});
  if (!started) throw std::runtime_error("cannot start the test provider: " + started.error());
  pid_ = started->pid;
  BufferedReader reader(fd_source(started->output.get()));
  // The constructor blocks on the first line, which may be at most 4096 bytes. Any line that does
  // not start with "ready " counts as a failed start.
  auto line = reader.read_line(4096);
  if (!line || line->rfind("ready ", 0) != 0) {
    throw std::runtime_error("the test provider did not start");
  }
  issuer_ = line->substr(6);
  while (!issuer_.empty() && (issuer_.back() == '\n' || issuer_.back() == '\r')) issuer_.pop_back();
}

TestProvider::~TestProvider() {
  // The provider is killed and reaped, so no node process outlives the test.
  ChildProcess(pid_, "the test provider").kill_and_reap();
}

std::string TestProvider::client_id() const {
  // When the options give no clientId, this returns the default "korvane-test".
  return options_.value("clientId", "korvane-test");
}

// dir_ is declared before the ScopedEnv members, so it already exists when log_ is pointed at
// answered.txt inside it.
FakeBrowser::FakeBrowser(const std::string& mode, const std::string& user)
    : path_("PATH", path_with_browser()),
      mode_("KR_FAKE_BROWSER", mode),
      user_("KR_FAKE_BROWSER_USER", user),
      log_("KR_FAKE_BROWSER_LOG", (dir_ / "answered.txt").string()) {}

std::string FakeBrowser::answered() const {
  // The method polls every 50 ms until the file appears or the deadline passes.
  auto file = dir_ / "answered.txt";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // If the browser never wrote its file, the result is an empty string.
  return std::filesystem::exists(file) ? read_file(file) : std::string();
}

std::unique_ptr<account::Account> real_account(const account::AccountConfig& config) {
  account::LoopbackLimits limits;
  // The wait is kept short so that a flow stuck on the loopback listener fails the test quickly.
  limits.wait = std::chrono::seconds(20);
  return std::make_unique<account::Account>(config, std::make_unique<account::HttpNetwork>(),
                                            std::make_unique<account::KeyringStore>(),
                                            std::make_unique<account::LoopbackFlow>(limits));
}

}  // namespace kr::test
