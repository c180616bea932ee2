/*
 * Finds PostgreSQL server programs under an install root laid out as <root>/<major>/bin and reads
 * the major a cluster was made with from its PG_VERSION. A new cluster takes the newest installed
 * major of at least kOldestServerMajor; an existing one needs exactly its own major.
 */
#include "store/pg_install.hpp"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <optional>
#include <string>

namespace kr::store {
namespace {

// Trailing newlines and spaces are stripped and the rest must be a whole integer. Example: "16\n"
// gives 16, while "16.2", "abc" and an empty text give none.
std::optional<int> parse_major(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  int major = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), major);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return major;
}

bool has_server(const std::filesystem::path& bin) {
  // Both postgres and initdb must be executable for the bin folder to count.
  return access((bin / "postgres").c_str(), X_OK) == 0 &&
         access((bin / "initdb").c_str(), X_OK) == 0;
}

}  // namespace

Result<std::filesystem::path> newest_server_bin(const std::filesystem::path& install_root) {
  std::optional<int> newest;
  std::error_code ec;
  // An unreadable or missing root ends the loop quietly and yields the "no server" failure below.
  for (std::filesystem::directory_iterator it(install_root, ec), end; !ec && it != end;
       it.increment(ec)) {
    auto major = parse_major(it->path().filename().string());
    // Example: folders "14", "15" and "16", each with a usable bin, give 16; "14" is below the
    // oldest major and a non-numeric name is skipped.
    if (major && *major >= kOldestServerMajor && (!newest || *major > *newest) &&
        has_server(it->path() / "bin")) {
      newest = major;
    }
  }
  if (!newest) {
    return fail("no PostgreSQL server of version " + std::to_string(kOldestServerMajor) +
                " or newer is installed in " + install_root.string());
  }
  return install_root / std::to_string(*newest) / "bin";
}

Result<std::filesystem::path> server_bin_for(const std::filesystem::path& install_root, int major) {
  auto bin = install_root / std::to_string(major) / "bin";
  if (!has_server(bin)) {
    return fail("the store was created by PostgreSQL " + std::to_string(major) +
                ", whose server is not installed (looked in " + bin.string() + ")");
  }
  return bin;
}

Result<int> cluster_major(const std::filesystem::path& cluster) {
  std::ifstream in(cluster / "PG_VERSION");
  std::string text;
  if (!in || !std::getline(in, text)) {
    return fail("cannot read " + (cluster / "PG_VERSION").string());
  }
  auto major = parse_major(text);
  if (!major) return fail((cluster / "PG_VERSION").string() + " holds no version: " + text);
  return *major;
}

}  // namespace kr::store
