/*
 * Reads the published release list and answers whether this build is outdated. check_for_update
 * fetches the list and reads it strictly through the record tables declared below. It refuses a
 * schema other than kSchemaVersion, picks the first release for this platform and hands it to
 * app_update_of. app_update_of compares the versions and resolves download addresses against the
 * list's own address. The same tables write the reply to JSON, so a field's name here is both what
 * the list must hold and what the page receives.
 */
#include "update/app_update.hpp"

#include <cstdlib>

#include "common/json_record.hpp"
#include "common/platform.hpp"
#include "common/semver.hpp"
#include "common/text.hpp"

namespace kr {
using nlohmann::ordered_json;

namespace {

// A release list is a few kilobytes; anything near this is not one.
constexpr std::uint64_t kMaxReleaseList = 4 * 1024 * 1024;
// The only schema version check_for_update accepts; a list with any other value fails the check
// instead of being read.
constexpr std::uint32_t kSchemaVersion = 1;

using strict_json::Record;
using strict_json::required;

const Record<PublishedAppDownload>& download_record() {
  using D = PublishedAppDownload;
  // Built once, on the first call, as a function-local static. Every field is required, so a
  // download lacking its format, size or url fails the read of the whole list.
  static const Record<D> record("PublishedAppDownload",
                                {required("format", &D::format),
                                 required("sizeBytes", &D::size_bytes), required("url", &D::url)});
  return record;
}
using Downloads = strict_json::ListOfRecords<download_record>;

const Record<PublishedAppRelease>& release_record() {
  using R = PublishedAppRelease;
  static const Record<R> record(
      "PublishedAppRelease", {required("version", &R::version), required("platform", &R::platform),
                              required<Downloads>("downloads", &R::downloads)});
  return record;
}

const Record<AppReleaseCatalogue>& release_list_record() {
  using L = AppReleaseCatalogue;
  static const Record<L> record(
      "AppReleaseCatalogue",
      {required("schemaVersion", &L::schema_version),
       required<strict_json::ListOfRecords<release_record>>("releases", &L::releases)});
  return record;
}

const Record<AppUpdate>& update_record() {
  using U = AppUpdate;
  static const Record<U> record(
      "AppUpdate",
      {required("status", &U::status), required("installedVersion", &U::installed_version),
       required("platform", &U::platform), required("url", &U::url),
       required("latestVersion", &U::latest_version),
       required<Downloads>("downloads", &U::downloads), required("note", &U::note)});
  return record;
}

// Why the two versions could not be compared, or none when both parse.
std::optional<std::string> comparison_note(const Result<SemVer>& installed,
                                           std::string_view installed_text,
                                           const Result<SemVer>& published,
                                           std::string_view published_text) {
  std::string which, reason;
  // The installed version is checked first, so when neither version parses only its reason is
  // given.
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
  out = update_record().write(update);
}

std::string app_releases_url() {
  const char* given = std::getenv("KR_APP_RELEASES_URL");
  // A value of only whitespace counts as unset; a value with text is returned as given, untrimmed.
  if (given && !trimmed(given).empty()) return given;
  return KR_DEFAULT_RELEASES_URL;
}

Result<AppReleaseCatalogue> read_release_list(std::string_view body) {
  // The document is first read against the record's shape, then turned into the struct; a failure
  // at either step is returned as it is.
  auto document = strict_json::read(body, release_list_record().shape());
  if (!document) return std::move(document).take_error();
  return release_list_record().read(*document);
}

AppUpdate app_update_of(std::string_view installed_version, std::string_view platform,
                        const PublishedAppRelease* chosen, std::string_view list_url,
                        const std::optional<WebAddress>& list_address) {
  // Starts as "unavailable" with no latest version, no downloads and no note; that is the whole
  // answer when no release was chosen.
  AppUpdate update{"unavailable",         std::string(installed_version),
                   std::string(platform), std::string(list_url),
                   std::nullopt,          {},
                   std::nullopt};
  if (!chosen) return update;

  auto installed = SemVer::parse(installed_version);
  auto published = SemVer::parse(chosen->version);
  update.note = comparison_note(installed, installed_version, published, chosen->version);
  // Reads as (note || installed < published) ? "outdated" : "current". A note means a version did
  // not parse, and the short-circuit keeps the comparison from dereferencing that version, so an
  // unreadable version is reported as outdated.
  update.status = update.note || *installed < *published ? "outdated" : "current";
  update.latest_version = chosen->version;
  for (const auto& download : chosen->downloads) {
    std::optional<std::string> resolved;
    // When there is no parsed list address, or resolve gives nothing, the url stays as published,
    // absolute or relative.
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
  // The first release for this platform wins and later entries for it are ignored. If there is
  // none, chosen stays null and the answer is "unavailable".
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
