#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/unique_fd.hpp"
#include "store/pg_install.hpp"

namespace kr::store {

// The command line that runs a PostgreSQL server program (initdb, postgres, pg_ctl) as an
// account the server accepts: unchanged, unless this process is root, which PostgreSQL
// refuses; then inside a user namespace mapping root to an unprivileged account.
Result<std::vector<std::string>> as_server_account(std::vector<std::string> argv);

// The line of a server program's output that says why it failed: the first of its most
// severe lines (PANIC, then FATAL, then ERROR or "error:"), passing over the server's
// refusals of the connections that ask whether it is up yet; else the last line ("no
// output" when there is none).
std::string reason_line(std::string_view output);

// What the disk under `folder` says of a failure to write there: read-only, or (nearly) no
// space left; nothing when neither.
std::optional<std::string> disk_state(const std::filesystem::path& folder);

// Why a server that ended while it started stopped: the disk's trouble when its log names it
// or the disk under `folder` shows it, else the log's telling line.
std::string start_failure_reason(std::string_view log, const std::filesystem::path& folder);

// The superuser of every store cluster; the server trusts its private socket, so no
// password exists.
inline constexpr char kClusterUser[] = "korvane";

// The program's private PostgreSQL server for one store folder. The folder holds the
// cluster (`cluster`), the server's log of its latest run (`server.log`), its socket folder
// (`socket`; under /tmp, named in `socket_folder`, when the folder's path is too long for a
// socket) and a lock (`host.lock`) that this process holds while the server is its own, so
// a second copy of the program cannot take the store and a server found running without the
// lock is known to be left behind by a run that ended without stopping it. The server
// listens on no network address, only on its socket in that private folder, and shuts
// itself down should the thread that started it end first.
class PgServer {
 public:
  // Creates the cluster on first use (with the newest installed major), stops a server left
  // behind by an earlier run, then starts the server and waits until it accepts connections.
  static Result<std::unique_ptr<PgServer>> start(
      const std::filesystem::path& folder,
      const std::filesystem::path& install_root = kServerInstallRoot);

  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;
  ~PgServer();

  // The folder of the server's socket: the host of a libpq connection.
  const std::filesystem::path& socket_dir() const { return socket_dir_; }

  // Fast shutdown: open transactions are rolled back, the server checkpoints and ends.
  Status stop();

 private:
  PgServer(UniqueFd lock, std::filesystem::path folder);

  // Runs the server and waits until it accepts connections: nothing then, or why it ended.
  Result<std::optional<std::string>> launch(const std::vector<std::string>& argv,
                                            const std::filesystem::path& cluster);

  UniqueFd lock_;
  std::filesystem::path folder_;
  std::filesystem::path socket_dir_;
  pid_t pid_ = 0;
};

}  // namespace kr::store
