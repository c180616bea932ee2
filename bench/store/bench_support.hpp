#pragma once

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

// What the store benchmarks share: timing, a temporary folder and the way to reach a running
// store's server directly.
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

}  // namespace kr::bench
