/*
 * Describes the running build as a version plus a commit cut to its first seven characters,
 * rendered either as one display line or as an ordered JSON object.
 */
#include "common/build_info.hpp"

#include "common/build_stamp.hpp"

namespace kr {

std::string BuildInfo::display() const {
  return version + " (" + commit + ")";
}

void to_json(nlohmann::ordered_json& out, const BuildInfo& info) {
  out = nlohmann::ordered_json{{"version", info.version}, {"commit", info.commit}};
}

BuildInfo build_info_of(std::string_view version, std::string_view commit_id) {
  return BuildInfo{std::string(version), std::string(commit_id.substr(0, 7))};
}

BuildInfo this_build() {
  return build_info_of(build_stamp::kVersion, build_stamp::kCommit);
}

}  // namespace kr
