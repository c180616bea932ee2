#include "app/setup.hpp"

#include <cstdio>
#include "account/account_commands.hpp"

#include "common/directories.hpp"
#include "common/legacy_move.hpp"
#include "common/log.hpp"
#include "common/log_sink.hpp"
#include "engines/engine_install.hpp"
#include "engines/supervisor.hpp"
#include "peer/peer_state.hpp"
#include "store/local_store.hpp"

namespace kr {

bool start_logging(const App& app) {
  auto data_dir = app_dir();
  if (!data_dir) {
    std::fprintf(stderr, "no directory for the log file: %s\n", data_dir.error().c_str());
    return false;
  }
  std::vector<std::filesystem::path> folders;
  if (auto platform = platform_log_dir()) folders.push_back(*platform);
  folders.push_back(*data_dir / "logs");
  if (auto installed = install_logging(folders); !installed) {
    std::fprintf(stderr, "logging to file is unavailable: %s\n", installed.error().c_str());
    return false;
  }
  log::info(log::kCoreTarget, std::string(kProductName) + " " + app.build().display());
  return true;
}

namespace {

Status store_unavailable(const std::string& reason) {
  log::error(log::kCoreTarget, "the local store is unavailable: " + reason);
  return fail(reason);
}

}  // namespace

Status setup_hook(App& app, std::function<void(std::string)> failed_later) {
  auto moves = migrate_legacy_app_data();
  if (start_logging(app)) {
    for (const auto& move : moves) {
      if (move.ok) {
        log::info(log::kCoreTarget, move.line);
      } else {
        log::error(log::kCoreTarget, move.line);
      }
    }
  }
  auto data_dir = app_dir();
  if (!data_dir) return store_unavailable(data_dir.error());
  // The store opens on its own thread while the window loads; its commands wait for it.
  auto store =
      LocalStore::start(*data_dir, [failed_later = std::move(failed_later)](Status opened) {
        if (!opened) failed_later(store_unavailable(opened.error()).error());
      });
  if (!store) return store_unavailable(store.error());
  app.manage(*store);

  tidy_engines_folder();
  // Only reads the engine list: no engine process starts before the first request.
  app.manage<Supervisor>(Supervisor::load());
  // Empty: no link until the interface offers or joins a match.
  app.manage(std::make_shared<PeerState>(
      [&app](std::string_view event, const nlohmann::json& payload) { app.emit(event, payload); }));
  // Signed out: no request and no keyring read until the user signs in.
  app.manage<account::Account>(account::Account::connect({oidc_authority(), oidc_client_id()}));
  return {};
}

}  // namespace kr
