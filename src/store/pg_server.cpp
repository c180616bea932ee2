#include "store/pg_server.hpp"

#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "common/files.hpp"
#include "common/log.hpp"
#include "common/process.hpp"
#include "common/text.hpp"
#include "store/migration.hpp"
#include "store/store_errors.hpp"

namespace kr::store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPollInterval = 2ms;
constexpr auto kStartTimeout = 120s;
constexpr auto kLeftoverFastStop = 30s;
constexpr auto kLeftoverImmediateStop = 10s;
// Less free space than this on the store's disk is a full disk: the server cannot even
// write its log, let alone a segment of its journal.
constexpr unsigned long long kLeastFreeBytes = 1ull << 20;
// A server that ends while it starts is started this many times in all before the start
// fails, and initdb killed while it makes the cluster is run as many times: one that died of
// something passing (a signal, a crash) then serves.
constexpr int kStartAttempts = 2;

std::string errno_text() {
  return std::strerror(errno);
}

}  // namespace

namespace {

// The server's answers to the connections that ask whether it is up yet, and to a client
// that comes while it stops: they say nothing of why it stopped.
bool is_probe_refusal(std::string_view line) {
  for (std::string_view said :
       {"the database system is starting up", "the database system is shutting down",
        "the database system is not yet accepting connections",
        "the database system is not accepting connections"}) {
    if (line.find(said) != std::string_view::npos) return true;
  }
  return false;
}

int severity(std::string_view line) {
  if (line.find("PANIC:") != std::string_view::npos) return 3;
  if (line.find("FATAL:") != std::string_view::npos) return 2;
  if (line.find("ERROR:") != std::string_view::npos ||
      line.find("error:") != std::string_view::npos) {
    return 1;
  }
  return 0;
}

}  // namespace

std::string reason_line(std::string_view output) {
  std::string last;
  std::string telling;
  int telling_severity = 0;
  std::size_t at = 0;
  while (at < output.size()) {
    auto end = output.find('\n', at);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    last = line;
    if (is_probe_refusal(line)) continue;
    if (int level = severity(line); level > telling_severity) {
      telling = line;
      telling_severity = level;
    }
  }
  if (telling_severity > 0) return telling;
  return last.empty() ? "no output" : last;
}

std::optional<std::string> disk_state(const fs::path& folder) {
  struct statvfs disk;
  if (statvfs(folder.c_str(), &disk) != 0) return std::nullopt;
  if (disk.f_flag & ST_RDONLY) return std::string(kDiskReadOnlyText);
  // The server runs unprivileged: the blocks kept for root are not its to use.
  if (static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize < kLeastFreeBytes) {
    return std::string(kDiskFullText);
  }
  return std::nullopt;
}

std::string start_failure_reason(std::string_view log, const fs::path& folder) {
  if (auto disk = disk_trouble(log)) return *disk;
  if (auto disk = disk_state(folder)) return *disk;
  return reason_line(log);
}

namespace {

std::string log_text(const fs::path& file) {
  auto text = read_utf8_file(file);
  return text ? *text : std::string();
}

// Why the server stopped, from its log.
std::string last_line(const fs::path& file) {
  return reason_line(log_text(file));
}

}  // namespace

// Under root the program runs in a user namespace where root appears as an unprivileged
// account that exists in the password database (initdb looks its name up); files owned by
// root then appear owned by that account, so the cluster and the socket folder need no
// change of owner.
Result<std::vector<std::string>> as_server_account(std::vector<std::string> argv) {
  if (geteuid() != 0) return argv;
  for (const char* name : {"postgres", "nobody"}) {
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwnam_r(name, &entry, buffer, sizeof buffer, &found) == 0 && found &&
        found->pw_uid != 0) {
      std::vector<std::string> wrapped{"unshare", "--user",
                                       "--map-user=" + std::to_string(found->pw_uid),
                                       "--map-group=" + std::to_string(found->pw_gid), "--"};
      wrapped.insert(wrapped.end(), argv.begin(), argv.end());
      return wrapped;
    }
  }
  return fail(
      "running as root, and neither the postgres nor the nobody account exists to run "
      "the PostgreSQL server as");
}

namespace {

Result<UniqueFd> take_lock(const fs::path& folder) {
  auto file = folder / "host.lock";
  UniqueFd fd(open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) return fail("cannot open " + file.string() + ": " + errno_text());
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    int code = errno;
    fd.reset();
    if (code == EWOULDBLOCK)
      return fail("the store is in use by another running copy of the program");
    return fail("cannot lock " + file.string() + ": " + std::strerror(code));
  }
  return fd;
}

Status create_cluster(const fs::path& cluster, const fs::path& install_root) {
  auto bin = newest_server_bin(install_root);
  if (!bin) return std::move(bin).take_error();
  // initdb works in a side folder renamed into place when complete, so a run interrupted
  // while creating the cluster leaves nothing that looks like one.
  fs::path fresh = cluster.string() + ".new";
  auto argv = as_server_account({(*bin / "initdb").string(), "--pgdata=" + fresh.string(),
                                 std::string("--username=") + kClusterUser, "--auth=trust",
                                 "--encoding=UTF8", "--locale=C", "--no-instructions"});
  if (!argv) return std::move(argv).take_error();
  std::error_code ec;
  for (int attempt = 1;; ++attempt) {
    fs::remove_all(fresh, ec);
    if (ec) return fail("cannot clear " + fresh.string() + ": " + ec.message());
    auto ran = run_captured(*argv);
    if (!ran) return std::move(ran).take_error();
    if (ran->status == 0) break;
    // A failure initdb reports itself would only come again; killed or crashed, as a server
    // that ends while it starts, it is run once more.
    if (ran->status <= 128) return fail("initdb failed: " + reason_line(ran->output));
    std::string ended = "initdb was ended by signal " + std::to_string(ran->status - 128);
    if (attempt == kStartAttempts) return fail(ended + " while it made the store, twice");
    log::warn(kStoreTarget,
              "local store: " + ended + " while it made the store; running it once more");
  }
  fs::rename(fresh, cluster, ec);
  if (ec) return fail("cannot move the new cluster into place: " + ec.message());
  return {};
}

// A live postmaster of the given id, read from /proc: its name is "postgres" and it is not
// a zombie waiting to be reaped.
bool is_live_postgres(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  auto open = stat.find('(');
  auto close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) {
    return false;
  }
  return stat.substr(open + 1, close - open - 1) == "postgres" && stat[close + 2] != 'Z';
}

// Whether the process works in the cluster's folder, as a postmaster does in its data
// directory: a reused id may belong to another user's server, which is left alone.
bool runs_in(pid_t pid, const fs::path& cluster) {
  std::error_code ec;
  auto cwd = fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec);
  if (ec) return false;
  auto ours = fs::canonical(cluster, ec);
  return !ec && cwd == ours;
}

bool wait_until_gone(pid_t pid, std::chrono::steady_clock::duration timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (is_live_postgres(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

constexpr char kSocketDirPrefix[] = "/tmp/korvane-pg-";

// A run that ended without stopping its server (killed, crashed) may leave the server
// running (its shutdown not finished, or the shutdown signal never sent), or its
// postmaster.pid behind. Holding the lock, we know no running copy of the program owns it:
// stop it, or remove the stale file whose process id may since have been reused.
Status stop_leftover_server(const fs::path& cluster) {
  auto pid_file = cluster / "postmaster.pid";
  std::ifstream in(pid_file);
  std::string first;
  if (!in || !std::getline(in, first)) return {};
  in.close();
  pid_t pid = 0;
  try {
    pid = static_cast<pid_t>(std::stol(first));
  } catch (const std::exception&) {
    pid = 0;
  }
  if (pid > 0 && is_live_postgres(pid) && runs_in(pid, cluster)) {
    kill(pid, SIGINT);
    if (!wait_until_gone(pid, kLeftoverFastStop)) {
      kill(pid, SIGQUIT);
      if (!wait_until_gone(pid, kLeftoverImmediateStop)) {
        return fail("a server left running by an earlier run (process " + std::to_string(pid) +
                    ") does not stop");
      }
    }
  }
  std::error_code ec;
  fs::remove(pid_file, ec);
  if (ec) return fail("cannot remove " + pid_file.string() + ": " + ec.message());
  return {};
}

// The socket folder is `socket` in the store folder, unless the socket's path would pass the
// 107 bytes a socket path may have, or holds a character the server's list of socket folders
// treats as a separator or quote: then it is a private folder under /tmp, whose name is
// recorded in the store folder so that one left behind by a run that did not stop its
// server is removed by the next.
Result<fs::path> make_socket_dir(const fs::path& folder) {
  std::error_code ec;
  auto local = folder / "socket";
  if ((local / ".s.PGSQL.5432").string().size() <= 107 &&
      local.string().find_first_of(",\"\\") == std::string::npos) {
    fs::create_directory(local, ec);
    if (!ec) fs::permissions(local, fs::perms::owner_all, ec);
    if (ec) return fail("cannot create " + local.string() + ": " + ec.message());
    return local;
  }
  auto record = folder / "socket_folder";
  if (auto recorded = read_utf8_file(record); recorded) {
    auto earlier = trimmed(*recorded);
    if (earlier.rfind(kSocketDirPrefix, 0) == 0 &&
        earlier.find('/', sizeof kSocketDirPrefix - 1) == std::string::npos) {
      fs::remove_all(earlier, ec);
    }
  }
  std::string pattern = std::string(kSocketDirPrefix) + "XXXXXX";
  if (!mkdtemp(pattern.data())) return fail("cannot create a socket folder: " + errno_text());
  if (auto written = replace_file(record, pattern); !written) {
    fs::remove(pattern, ec);
    return fail("cannot write " + record.string() + ": " + written.error());
  }
  return fs::path(pattern);
}

bool accepts_connections(const fs::path& socket_dir) {
  std::string host = socket_dir.string();
  const char* keys[] = {"host", "dbname", "user", nullptr};
  const char* values[] = {host.c_str(), "postgres", kClusterUser, nullptr};
  return PQpingParams(keys, values, 0) == PQPING_OK;
}

}  // namespace

PgServer::PgServer(UniqueFd lock, fs::path folder)
    : lock_(std::move(lock)), folder_(std::move(folder)) {}

PgServer::~PgServer() {
  if (lock_.valid()) (void)stop();
}

Result<std::unique_ptr<PgServer>> PgServer::start(const fs::path& folder,
                                                  const fs::path& install_root) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("cannot create " + folder.string() + ": " + ec.message());
  fs::permissions(folder, fs::perms::owner_all, ec);
  auto lock = take_lock(folder);
  if (!lock) return std::move(lock).take_error();
  std::unique_ptr<PgServer> server(new PgServer(std::move(*lock), folder));

  auto cluster = folder / "cluster";
  if (!fs::exists(cluster / "PG_VERSION")) {
    if (fs::exists(cluster)) {
      return fail(cluster.string() + " exists but is not a PostgreSQL cluster");
    }
    if (auto created = create_cluster(cluster, install_root); !created) {
      return std::move(created).take_error();
    }
  }
  auto major = cluster_major(cluster);
  if (!major) return std::move(major).take_error();
  auto bin = server_bin_for(install_root, *major);
  if (!bin) return std::move(bin).take_error();
  if (auto stopped = stop_leftover_server(cluster); !stopped) {
    return std::move(stopped).take_error();
  }

  auto socket_dir = make_socket_dir(folder);
  if (!socket_dir) return std::move(socket_dir).take_error();
  server->socket_dir_ = *socket_dir;
  auto argv = as_server_account(
      {(*bin / "postgres").string(), "-D", cluster.string(), "-c", "listen_addresses=", "-c",
       "unix_socket_directories=" + socket_dir->string(), "-c", "unix_socket_permissions=0700"});
  if (!argv) return std::move(argv).take_error();
  for (int attempt = 1;; ++attempt) {
    auto ended = server->launch(*argv, cluster);
    if (!ended) return std::move(ended).take_error();
    if (!*ended) break;
    if (attempt == kStartAttempts) return fail("the server did not start: " + **ended);
    log::warn(kStoreTarget, "local store: the server ended while it started (" + **ended +
                                "); starting it once more");
    if (auto stopped = stop_leftover_server(cluster); !stopped) {
      return std::move(stopped).take_error();
    }
  }
  return server;
}

Result<std::optional<std::string>> PgServer::launch(const std::vector<std::string>& argv,
                                                    const fs::path& cluster) {
  auto log_file = folder_ / "server.log";
  // Should the program end without stopping the server, the server shuts itself down.
  auto pid = spawn_logged(argv, log_file, SIGINT);
  if (!pid) return std::move(pid).take_error();
  pid_ = *pid;
  auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (!accepts_connections(socket_dir_)) {
    auto ended = exit_status_if_ended(*pid);
    if (!ended) return std::move(ended).take_error();
    if (*ended) {
      pid_ = 0;
      return std::optional<std::string>(start_failure_reason(log_text(log_file), cluster));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return fail("the server did not accept connections within " +
                  std::to_string(kStartTimeout.count()) + " seconds: " + last_line(log_file));
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return std::optional<std::string>();
}

Status PgServer::stop() {
  Status result;
  if (pid_ > 0) {
    kill(pid_, SIGINT);
    auto status = wait_for_exit(pid_);
    pid_ = 0;
    if (!status) {
      result = std::move(status).take_error();
    } else if (*status != 0) {
      result = fail("the server ended with status " + std::to_string(*status) + ": " +
                    last_line(folder_ / "server.log"));
    }
  }
  if (!socket_dir_.empty()) {
    std::error_code ec;
    fs::remove_all(socket_dir_, ec);
    socket_dir_.clear();
  }
  lock_.reset();
  return result;
}

}  // namespace kr::store
