#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/result.hpp"
#include "store/pg_install.hpp"

namespace kr::store {

// The superuser of every store cluster; the server trusts its private socket, so no
// password exists.
inline constexpr char kClusterUser[] = "korvane";

// The program's private PostgreSQL server for one store folder. The folder holds the
// cluster (`cluster`), the server's log of its latest run (`server.log`) and a lock
// (`host.lock`) that this process holds while the server is its own, so a second copy of the
// program cannot take the store and a server found running without the lock is known to be
// left behind by a run that ended without stopping it. The server listens on no network
// address, only on a socket in a private folder under /tmp. PostgreSQL refuses to run as
// root, so under root the server runs in a user namespace mapping root to an unprivileged
// account.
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
  PgServer(int lock_fd, std::filesystem::path folder);

  int lock_fd_;
  std::filesystem::path folder_;
  std::filesystem::path socket_dir_;
  pid_t pid_ = 0;
};

}  // namespace kr::store
