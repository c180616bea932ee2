#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace kr::store {

// Where Debian puts each installed PostgreSQL major: <root>/<major>/bin.
inline constexpr char kServerInstallRoot[] = "/usr/lib/postgresql";
inline constexpr int kOldestServerMajor = 15;

// The bin folder of the newest installed major that is at least kOldestServerMajor, for a
// cluster about to be created.
Result<std::filesystem::path> newest_server_bin(const std::filesystem::path& install_root);

// The bin folder of one major: a cluster keeps the major it was created with.
Result<std::filesystem::path> server_bin_for(const std::filesystem::path& install_root, int major);

// The major recorded in a cluster's PG_VERSION file.
Result<int> cluster_major(const std::filesystem::path& cluster);

}  // namespace kr::store
