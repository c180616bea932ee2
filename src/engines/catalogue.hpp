#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/http_client.hpp"
#include "common/result.hpp"
#include "common/semver.hpp"
#include "engines/installed_index.hpp"

// The online engine catalogue: which engines can be downloaded, with their builds for each
// platform. It is fetched afresh by every caller; no copy is kept on disk or in memory.
namespace kr {

struct CatalogueRelease {
  std::string version;
  std::string platform;
  std::string url;     // where the zip archive is downloaded
  std::string sha256;  // hexadecimal digest of the archive
  std::uint64_t size_bytes = 0;
  std::string command;  // the engine program inside the unpacked archive
  std::vector<std::string> args;
  std::optional<std::uint32_t> instances;
};

struct CatalogueEngine {
  std::string id;
  std::string name;
  std::string description;
  std::string licence;
  std::string source_url;
  std::vector<CatalogueRelease> releases;
};

struct EngineCatalogue {
  std::uint32_t schema_version = 0;
  std::vector<CatalogueEngine> engines;
};

// What the Engines section shows of one catalogue engine.
struct AvailableRelease {
  std::string version;  // as the catalogue wrote it
  std::uint64_t size_bytes = 0;
};

struct AvailableEngine {
  std::string id, name, description, licence, source_url;
  std::optional<AvailableRelease> latest;
  std::optional<std::string> installed_version;
  std::string status;   // "not-installed", "current", "outdated" or "unavailable"
  std::string problem;  // empty when there is nothing to report
};

struct EngineCatalogueView {
  std::string url;
  std::string platform;
  std::vector<AvailableEngine> engines;
};

void to_json(nlohmann::ordered_json& out, const EngineCatalogueView& view);

// KR_ENGINE_CATALOGUE_URL trimmed when it is not blank, else the built-in address.
std::string catalogue_url();

// The body read strictly as a catalogue, whatever its schema version says; the failure is
// the reader's description.
Result<EngineCatalogue> read_catalogue(std::string_view body);

// Fetches and reads the catalogue at `url`, which must be https: (or http: on the loopback
// address). Failures: "cannot reach the engine catalogue at {}: {}", "the engine catalogue at
// {} answered HTTP {}", "cannot read the engine catalogue at {}: {}", "the engine catalogue
// at {} is invalid: {}" and the two schema-version texts.
Result<EngineCatalogue> fetch_catalogue_document(const std::string& url,
                                                 HttpClient& client = shared_http_client());

struct NewestRelease {
  const CatalogueRelease* release;
  SemVer version;
};

// The newest release of the platform (of equal versions the first listed), none when the
// platform has none, or "release version {} is not a semantic version: {}" for the first
// release of the platform whose version does not parse.
Result<std::optional<NewestRelease>> newest_release(const std::vector<CatalogueRelease>& releases,
                                                    std::string_view platform);

struct InstallStatus {
  std::string status;
  std::string problem;
};

// How the installed version (none when not installed) stands against the newest one (none
// when nothing can be offered).
InstallStatus install_status(const std::optional<std::string>& installed,
                             const std::optional<SemVer>& newest);

// One entry per catalogue engine, in catalogue order, compared with the installed engines.
EngineCatalogueView build_catalogue_view(const std::string& url, std::string_view platform,
                                         const EngineCatalogue& catalogue,
                                         const std::vector<InstalledEngine>& installed);

}  // namespace kr
