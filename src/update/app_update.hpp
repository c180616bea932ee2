#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/http_client.hpp"
#include "common/result.hpp"
#include "common/web_address.hpp"

// Whether a newer build of the program is published: the release list, a small JSON document
// on the maker's web site, is fetched afresh on every check and nothing is kept between
// checks. Nothing is downloaded or installed here; the interface offers the links.
namespace kr {

struct PublishedAppDownload {
  std::string format;
  std::uint64_t size_bytes = 0;
  std::string url;  // absolute, or relative to the release list's own address
};

struct PublishedAppRelease {
  std::string version;
  std::string platform;
  std::vector<PublishedAppDownload> downloads;
};

struct AppReleaseCatalogue {
  std::uint32_t schema_version = 0;
  std::vector<PublishedAppRelease> releases;
};

// A download as the reply lists it: the published one, its url resolved to an absolute
// address where possible.
using AppUpdateDownload = PublishedAppDownload;

// The reply of `app_update`.
struct AppUpdate {
  std::string status;  // "current", "outdated" or "unavailable"
  std::string installed_version;
  std::string platform;
  std::string url;  // the release list address that was used
  std::optional<std::string> latest_version;
  std::vector<AppUpdateDownload> downloads;
  std::optional<std::string> note;  // why the versions could not be compared
};

void to_json(nlohmann::ordered_json& out, const AppUpdate& update);

// KR_APP_RELEASES_URL as given when it is not blank, else the built-in address.
std::string app_releases_url();

// The body read strictly as a release list; the failure is the reader's description.
Result<AppReleaseCatalogue> read_release_list(std::string_view body);

// The answer for this build and the release chosen for this platform (none when the list
// has none); download addresses are resolved against the list's parsed address when there
// is one. Pure.
AppUpdate app_update_of(std::string_view installed_version, std::string_view platform,
                        const PublishedAppRelease* chosen, std::string_view list_url,
                        const std::optional<WebAddress>& list_address);

// Fetches the release list at `list_url` and answers for this build. Failures: "cannot reach
// the release list at {}: {}", "the release list at {} answered HTTP {}", "cannot read the
// release list at {}: {}", "the release list at {} is invalid: {}", "the release list is
// schema version {}; this app reads version 1.".
Result<AppUpdate> check_for_update(std::string_view installed_version, const std::string& list_url,
                                   HttpClient& client = shared_http_client());

}  // namespace kr
