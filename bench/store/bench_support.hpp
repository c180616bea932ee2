#pragma once

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "store/local_store.hpp"

// What the store benchmarks share: timing, a temporary folder, the way to reach a running
// store's server directly, and moving rows in and out of it with COPY.
namespace kr::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

[[noreturn]] inline void die(const std::string& message) {
  std::fprintf(stderr, "bench: %s\n", message.c_str());
  std::exit(1);
}

inline std::filesystem::path temporary_folder() {
  char pattern[] = "/tmp/kr-store-bench-XXXXXX";
  if (!mkdtemp(pattern)) die("cannot make a temporary folder");
  return pattern;
}

inline std::shared_ptr<LocalStore> open_store(const std::filesystem::path& app_dir) {
  auto store = LocalStore::open(app_dir);
  if (!store) die(store.error());
  return *store;
}

// The libpq connection string of a running store's server: its socket folder is the fifth
// line of the cluster's postmaster.pid.
inline std::string direct_conninfo(const std::filesystem::path& app_dir) {
  std::ifstream in(app_dir / "store" / "cluster" / "postmaster.pid");
  std::string line;
  for (int i = 0; i < 5; ++i) std::getline(in, line);
  return "host='" + line + "' dbname=postgres user=korvane";
}

inline void exec_or_die(PGconn* connection, const std::string& sql) {
  PGresult* result = PQexec(connection, sql.c_str());
  auto status = PQresultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) die(PQresultErrorMessage(result));
  PQclear(result);
}

// The rows of a query in COPY's text format.
inline std::string copy_out(PGconn* connection, const std::string& query) {
  PGresult* started = PQexec(connection, ("COPY (" + query + ") TO STDOUT").c_str());
  if (PQresultStatus(started) != PGRES_COPY_OUT) die(PQresultErrorMessage(started));
  PQclear(started);
  std::string data;
  char* buffer = nullptr;
  int got = 0;
  while ((got = PQgetCopyData(connection, &buffer, 0)) > 0) {
    data.append(buffer, static_cast<size_t>(got));
    PQfreemem(buffer);
  }
  PGresult* finished = PQgetResult(connection);
  if (PQresultStatus(finished) != PGRES_COMMAND_OK) die(PQresultErrorMessage(finished));
  PQclear(finished);
  return data;
}

inline void copy_in(PGconn* connection, const std::string& table, const std::string& data) {
  PGresult* started = PQexec(connection, ("COPY " + table + " FROM STDIN").c_str());
  if (PQresultStatus(started) != PGRES_COPY_IN) die(PQresultErrorMessage(started));
  PQclear(started);
  if (PQputCopyData(connection, data.data(), static_cast<int>(data.size())) != 1 ||
      PQputCopyEnd(connection, nullptr) != 1) {
    die(PQerrorMessage(connection));
  }
  PGresult* finished = PQgetResult(connection);
  if (PQresultStatus(finished) != PGRES_COMMAND_OK) die(PQresultErrorMessage(finished));
  PQclear(finished);
}

}  // namespace kr::bench
