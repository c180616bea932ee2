#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kr {

// Which build this is: the package version and the first 7 characters of its commit.
struct BuildInfo {
  std::string version;
  std::string commit;

  // "0.1.31 (abcdef0)": the form of the start-up log line and the About section.
  std::string display() const;
};

void to_json(nlohmann::ordered_json& out, const BuildInfo& info);

// The version and 40-digit commit identifier this program was built from.
BuildInfo build_info_of(std::string_view version, std::string_view commit_id);
BuildInfo this_build();

}  // namespace kr
