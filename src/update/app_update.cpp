#include "update/app_update.hpp"

#include <cstdlib>

#include "common/platform.hpp"
#include "common/semver.hpp"
#include "common/strict_json.hpp"
#include "common/text.hpp"

namespace kr {
using nlohmann::ordered_json;

namespace {

// A release list is a few kilobytes; anything near this is not one.
constexpr std::uint64_t kMaxReleaseList = 4 * 1024 * 1024;
constexpr std::uint32_t kSchemaVersion = 1;

const strict_json::Shape& release_list_shape() {
  using strict_json::required;
  using strict_json::Shape;
  static const Shape shape = Shape::record(
      "AppReleaseCatalogue",
      {required("schemaVersion", Shape::unsigned32()),
       required("releases",
                Shape::list_of(Shape::record(
                    "PublishedAppRelease",
                    {required("version", Shape::text()), required("platform", Shape::text()),
                     required("downloads", Shape::list_of(Shape::record(
                                               "PublishedAppDownload",
                                               {required("format", Shape::text()),
                                                required("sizeBytes", Shape::unsigned64()),
                                                required("url", Shape::text())})))})))});
  return shape;
}

AppReleaseCatalogue release_list_from(const ordered_json& document) {
  AppReleaseCatalogue list;
  list.schema_version = document["schemaVersion"].get<std::uint32_t>();
  for (const auto& release : document["releases"]) {
    PublishedAppRelease entry{release["version"], release["platform"], {}};
    for (const auto& download : release["downloads"]) {
      entry.downloads.push_back(
          {download["format"], download["sizeBytes"].get<std::uint64_t>(), download["url"]});
    }
    list.releases.push_back(std::move(entry));
  }
  return list;
}

// Why the two versions could not be compared, or none when both parse.
std::optional<std::string> comparison_note(const Result<SemVer>& installed,
                                           std::string_view installed_text,
                                           const Result<SemVer>& published,
                                           std::string_view published_text) {
  std::string which, reason;
  if (!installed) {
    which = "this build's version " + quoted_text(installed_text);
    reason = installed.error();
  } else if (!published) {
    which = "the published version " + quoted_text(published_text);
    reason = published.error();
  } else {
    return std::nullopt;
  }
  return which + " could not be read (" + reason + "), so the two could not be compared";
}

}  // namespace

void to_json(ordered_json& out, const AppUpdate& update) {
  ordered_json downloads = ordered_json::array();
  for (const auto& download : update.downloads) {
    downloads.push_back(ordered_json{
        {"format", download.format}, {"sizeBytes", download.size_bytes}, {"url", download.url}});
  }
  out = ordered_json{
      {"status", update.status},
      {"installedVersion", update.installed_version},
      {"platform", update.platform},
      {"url", update.url},
      {"latestVersion", update.latest_version ? ordered_json(*update.latest_version) : nullptr},
      {"downloads", std::move(downloads)},
      {"note", update.note ? ordered_json(*update.note) : nullptr},
  };
}

std::string app_releases_url() {
  const char* given = std::getenv("KR_APP_RELEASES_URL");
  if (given && !trimmed(given).empty()) return given;
  return KR_DEFAULT_RELEASES_URL;
}

Result<AppReleaseCatalogue> read_release_list(std::string_view body) {
  auto document = strict_json::read(body, release_list_shape());
  if (!document) return std::move(document).take_error();
  return release_list_from(*document);
}

AppUpdate app_update_of(std::string_view installed_version, std::string_view platform,
                        const PublishedAppRelease* chosen, std::string_view list_url,
                        const std::optional<WebAddress>& list_address) {
  AppUpdate update{"unavailable",         std::string(installed_version),
                   std::string(platform), std::string(list_url),
                   std::nullopt,          {},
                   std::nullopt};
  if (!chosen) return update;

  auto installed = SemVer::parse(installed_version);
  auto published = SemVer::parse(chosen->version);
  update.note = comparison_note(installed, installed_version, published, chosen->version);
  update.status = update.note || *installed < *published ? "outdated" : "current";
  update.latest_version = chosen->version;
  for (const auto& download : chosen->downloads) {
    std::optional<std::string> resolved;
    if (list_address) resolved = list_address->resolve(download.url);
    update.downloads.push_back(
        {download.format, download.size_bytes, resolved.value_or(download.url)});
  }
  return update;
}

Result<AppUpdate> check_for_update(std::string_view installed_version, const std::string& list_url,
                                   HttpClient& client) {
  auto body = fetch_document(client, list_url, "the release list", kMaxReleaseList);
  if (!body) return std::move(body).take_error();
  auto list = read_release_list(*body);
  if (!list) return fail("the release list at " + list_url + " is invalid: " + list.error());
  if (list->schema_version != kSchemaVersion) {
    return fail("the release list is schema version " + std::to_string(list->schema_version) +
                "; this app reads version " + std::to_string(kSchemaVersion) + ".");
  }
  const PublishedAppRelease* chosen = nullptr;
  for (const auto& release : list->releases) {
    if (release.platform == kPlatformKey) {
      chosen = &release;
      break;
    }
  }
  return app_update_of(installed_version, kPlatformKey, chosen, list_url,
                       WebAddress::parse(list_url));
}

}  // namespace kr
