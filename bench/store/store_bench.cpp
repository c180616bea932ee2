// Times the local store against PostgreSQL used by hand, in one run on one machine:
//   - opening an existing store (LocalStore::open returning) against `pg_ctl start -w` of the
//     same cluster; goal at most 1.3 times the baseline;
//   - the first-ever open of a store (initdb and the schema), reported alone;
//   - one statement through LocalStore::query against the same statement through libpq
//     directly on the same server; goal an overhead under 100 microseconds.
// Usage: store_bench [<rounds of open>] [<statements per round trip run>]
#include <libpq-fe.h>

#include <cstdio>
#include <filesystem>

#include "bench_support.hpp"
#include "common/process.hpp"
#include "store/pg_install.hpp"
#include "store/pg_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kr::bench;

// Puts the pg_ctl path from `bin` in front of the arguments and passes them through
// kr::store::as_server_account; an error from that wrapping ends the benchmark.
std::vector<std::string> pg_ctl(const fs::path& bin, std::vector<std::string> args) {
  args.insert(args.begin(), (bin / "pg_ctl").string());
  auto argv = kr::store::as_server_account(std::move(args));
  if (!argv) die(argv.error());
  return *argv;
}

// Ends the run if the command cannot be started or exits non-zero; the message starts with the
// last argument, which is the -o option text for the start call and the cluster folder for the
// stop call.
void run_or_die(const std::vector<std::string>& argv) {
  auto ran = kr::run_captured(argv);
  if (!ran) die(ran.error());
  if (ran->status != 0) die(argv.back() + " failed: " + ran->output);
}

}  // namespace

int main(int argc, char** argv) {
  // Defaults are 10 rounds and 20000 statements; std::atoi gives 0 for text that is not a number.
  int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
  int statements = argc > 2 ? std::atoi(argv[2]) : 20000;
  fs::path work = temporary_folder();

  std::vector<double> first_open;
  // Each pass opens a new folder, so every one of the three is a first-ever open; the time is
  // taken before the store leaves scope, so closing it is not counted.
  for (int i = 0; i < 3; ++i) {
    auto app_dir = work / ("first-" + std::to_string(i));
    auto start = Clock::now();
    auto store = open_store(app_dir);
    first_open.push_back(ms_since(start));
  }

  // The later rounds reuse the store created in "first-0", so they time opens of a store that
  // already exists; the cluster's major version picks the matching server binaries.
  auto app_dir = work / "first-0";
  auto cluster = app_dir / "store" / "cluster";
  auto major = kr::store::cluster_major(cluster);
  if (!major) die(major.error());
  auto bin = kr::store::server_bin_for(kr::store::kServerInstallRoot, *major);
  if (!bin) die(bin.error());
  // The hand-started server listens only on a Unix socket in this owner-only folder, because
  // listen_addresses is set to '' below.
  auto sockets = work / "sockets";
  fs::create_directory(sockets);
  fs::permissions(sockets, fs::perms::owner_all);

  std::vector<double> store_open, by_hand;
  // Each round releases the store before starting the same cluster by hand, then stops that server
  // in fast mode before the next round; only the start, which -w waits on, is timed.
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    auto store = open_store(app_dir);
    store_open.push_back(ms_since(start));
    store.reset();

    start = Clock::now();
    run_or_die(pg_ctl(
        *bin, {"start", "-w", "-s", "-D", cluster.string(), "-l", (work / "pg_ctl.log").string(),
               "-o", "-c listen_addresses='' -c unix_socket_directories=" + sockets.string()}));
    by_hand.push_back(ms_since(start));
    run_or_die(pg_ctl(*bin, {"stop", "-s", "-m", "fast", "-D", cluster.string()}));
  }

  // Both paths send the same parameterized statement to the server of this one store: through the
  // store, and over a direct libpq connection.
  auto store = open_store(app_dir);
  PGconn* direct = PQconnectdb(direct_conninfo(app_dir).c_str());
  if (PQstatus(direct) != CONNECTION_OK) die(PQerrorMessage(direct));
  const char* sql = "select $1::int + 1 as n";
  auto through_store = [&] {
    auto start = Clock::now();
    for (int i = 0; i < statements; ++i) {
      auto rows = store->query(sql, {i});
      if (!rows) die(rows.error());
    }
    // Milliseconds times 1000 over the count gives microseconds per statement: 2000 ms for 20000
    // statements is 100 µs.
    return ms_since(start) * 1000.0 / statements;
  };
  auto through_libpq = [&] {
    auto start = Clock::now();
    for (int i = 0; i < statements; ++i) {
      std::string value = std::to_string(i);
      const char* values[] = {value.c_str()};
      // The parameter goes as text and the server casts it with $1::int; each result is cleared
      // after its status is checked.
      PGresult* result = PQexecParams(direct, sql, 1, nullptr, values, nullptr, nullptr, 0);
      if (PQresultStatus(result) != PGRES_TUPLES_OK) die(PQresultErrorMessage(result));
      PQclear(result);
    }
    return ms_since(start) * 1000.0 / statements;
  };
  std::vector<double> store_us, libpq_us;
  // The five runs alternate between the two paths, so slow drift on the machine affects both
  // alike; medians of the five are reported.
  for (int run = 0; run < 5; ++run) {
    store_us.push_back(through_store());
    libpq_us.push_back(through_libpq());
  }
  PQfinish(direct);
  store.reset();
  fs::remove_all(work);

  std::printf("first-ever open (initdb + schema): median %.1f ms of 3\n", median(first_open));
  std::printf("open of an existing store:         median %.1f ms of %d\n", median(store_open),
              rounds);
  std::printf("pg_ctl start -w of that cluster:   median %.1f ms of %d\n", median(by_hand), rounds);
  // Example: a store open median of 130 ms against 100 ms by hand gives 1.30, exactly the goal.
  std::printf("  ratio %.2f (goal at most 1.30)\n", median(store_open) / median(by_hand));
  std::printf("statement through LocalStore::query: median %.1f us of 5 runs of %d\n",
              median(store_us), statements);
  std::printf("statement through libpq directly:    median %.1f us\n", median(libpq_us));
  std::printf("  overhead %.1f us (goal under 100)\n", median(store_us) - median(libpq_us));
  return 0;
}
