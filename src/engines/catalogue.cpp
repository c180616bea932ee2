/*
 * Reads the online engine catalogue through strict record descriptions, checks its schema version,
 * and turns it into the view the Engines section shows. Each record function builds one static
 * description that ties JSON keys to struct members. Nested lists name the inner record function,
 * so releases, engines and the catalogue are read in one pass. build_catalogue_view pairs each
 * engine with the installed list, picks its newest release for the platform with newest_release,
 * and asks install_status how the two compare.
 */
#include "engines/catalogue.hpp"

#include <cstdlib>

#include "common/json_record.hpp"
#include "common/text.hpp"

namespace kr {
using nlohmann::ordered_json;

namespace {

// A catalogue lists a handful of engines; anything near this is not one.
constexpr std::uint64_t kMaxCatalogue = 16 * 1024 * 1024;
// Only this version is accepted; newer and older catalogues each fail with their own text.
constexpr std::uint32_t kSchemaVersion = 1;

using strict_json::optional;
using strict_json::Record;
using strict_json::required;

const Record<CatalogueRelease>& release_record() {
  using R = CatalogueRelease;
  // Built once, on the first call, as a function-local static, so every read shares one
  // description; args and instances may be absent and then keep their defaults.
  static const Record<R> record(
      "CatalogueRelease", {required("version", &R::version), required("platform", &R::platform),
                           required("url", &R::url), required("sha256", &R::sha256),
                           required("sizeBytes", &R::size_bytes), required("command", &R::command),
                           optional("args", &R::args), optional("instances", &R::instances)});
  return record;
}

const Record<CatalogueEngine>& engine_record() {
  using E = CatalogueEngine;
  // releases is a list whose items are read by release_record, which is passed as a function so
  // that the inner record is built when it is first needed.
  static const Record<E> record(
      "CatalogueEngine",
      {required("id", &E::id), required("name", &E::name), required("description", &E::description),
       required("licence", &E::licence), required("sourceUrl", &E::source_url),
       required<strict_json::ListOfRecords<release_record>>("releases", &E::releases)});
  return record;
}

const Record<EngineCatalogue>& catalogue_record() {
  using C = EngineCatalogue;
  static const Record<C> record(
      "EngineCatalogue",
      {required("schemaVersion", &C::schema_version),
       required<strict_json::ListOfRecords<engine_record>>("engines", &C::engines)});
  return record;
}

const Record<AvailableRelease>& available_release_record() {
  using A = AvailableRelease;
  static const Record<A> record("AvailableRelease", {required("version", &A::version),
                                                     required("sizeBytes", &A::size_bytes)});
  return record;
}

// The newest release, or null when there is none.
struct Latest {
  // latest is either an AvailableRelease object or JSON null, so its shape accepts both.
  static strict_json::Shape shape() {
    return strict_json::Shape::or_null(available_release_record().shape());
  }
  static ordered_json write(const std::optional<AvailableRelease>& release) {
    return release ? available_release_record().write(*release) : ordered_json(nullptr);
  }
  // JSON null reads as no release; anything else must match the release record.
  static std::optional<AvailableRelease> read(const ordered_json& value) {
    if (value.is_null()) return std::nullopt;
    return available_release_record().read(value);
  }
};

const Record<AvailableEngine>& available_engine_record() {
  using A = AvailableEngine;
  // latest goes through Latest so that a missing release is written as null.
  static const Record<A> record(
      "AvailableEngine",
      {required("id", &A::id), required("name", &A::name), required("description", &A::description),
       required("licence", &A::licence), required("sourceUrl", &A::source_url),
       required<Latest>("latest", &A::latest), required("installedVersion", &A::installed_version),
       required("status", &A::status), required("problem", &A::problem)});
  return record;
}

const Record<EngineCatalogueView>& view_record() {
  using V = EngineCatalogueView;
  static const Record<V> record(
      "EngineCatalogueView",
      {required("url", &V::url), required("platform", &V::platform),
       required<strict_json::ListOfRecords<available_engine_record>>("engines", &V::engines)});
  return record;
}

}  // namespace

void to_json(ordered_json& out, const EngineCatalogueView& view) {
  out = view_record().write(view);
}

std::string catalogue_url() {
  // A variable that is unset, not UTF-8, or blank after trimming falls back to the address fixed
  // at build time.
  const char* given = std::getenv("KR_ENGINE_CATALOGUE_URL");
  if (given && is_utf8(given)) {
    std::string url = trimmed(given);
    if (!url.empty()) return url;
  }
  return KR_DEFAULT_CATALOGUE_URL;
}

Result<EngineCatalogue> read_catalogue(std::string_view body) {
  // The body is checked against the catalogue's shape first and only then read into the structs;
  // either failure is passed on unchanged.
  auto document = strict_json::read(body, catalogue_record().shape());
  if (!document) return std::move(document).take_error();
  return catalogue_record().read(*document);
}

Result<EngineCatalogue> fetch_catalogue_document(const std::string& url, HttpClient& client) {
  // The body is bounded at 16 MiB, and the fetch failures already carry their own texts, so they
  // are returned as they are.
  auto body = fetch_document(client, url, "the engine catalogue", kMaxCatalogue);
  if (!body) return std::move(body).take_error();
  auto catalogue = read_catalogue(*body);
  if (!catalogue) {
    return fail("the engine catalogue at " + url + " is invalid: " + catalogue.error());
  }
  auto version = std::to_string(catalogue->schema_version);
  auto ours = std::to_string(kSchemaVersion);
  // A newer schema asks the user to update the app; an older one only reports it. For example,
  // schemaVersion 2 gives "the engine catalogue is schema version 2; this app reads version 1."
  if (catalogue->schema_version > kSchemaVersion) {
    return fail("the engine catalogue is schema version " + version + "; this app reads version " +
                ours + ". Update Korvane to install engines.");
  }
  if (catalogue->schema_version < kSchemaVersion) {
    return fail("the engine catalogue is schema version " + version + ", older than the version " +
                ours + " this app reads.");
  }
  return catalogue;
}

Result<std::optional<NewestRelease>> newest_release(const std::vector<CatalogueRelease>& releases,
                                                    std::string_view platform) {
  std::optional<NewestRelease> newest;
  for (const auto& release : releases) {
    // Releases for other platforms are skipped before their versions are parsed, so a bad version
    // on another platform never fails this one.
    if (release.platform != platform) continue;
    auto version = SemVer::parse(release.version);
    if (!version) {
      return fail("release version " + quoted_text(release.version) +
                  " is not a semantic version: " + version.error());
    }
    // Only a strictly greater version replaces the current one: for 1.2.0, 1.10.0 and 1.10.0 the
    // second entry wins. The pointer refers into releases and stays valid only while that vector
    // lives.
    if (!newest || *version > newest->version) newest = NewestRelease{&release, *version};
  }
  return newest;
}

InstallStatus install_status(const std::optional<std::string>& installed,
                             const std::optional<SemVer>& newest) {
  // Having nothing to offer outranks everything else: even an installed engine reads "unavailable"
  // when no newest version is known.
  if (!newest) return {"unavailable", ""};
  if (!installed) return {"not-installed", ""};
  auto version = SemVer::parse(*installed);
  // An installed version that does not parse is shown as outdated, with a problem text that gives
  // the parser's reason.
  if (!version) {
    return {"outdated", "installed version " + quoted_text(*installed) + " could not be read (" +
                            version.error() + "), so it cannot be compared with " + newest->text()};
  }
  // An installed version equal to or newer than the newest counts as current; for example,
  // installed 2.0.0 against newest 1.9.0 is current.
  return {*version >= *newest ? "current" : "outdated", ""};
}

EngineCatalogueView build_catalogue_view(const std::string& url, std::string_view platform,
                                         const EngineCatalogue& catalogue,
                                         const std::vector<InstalledEngine>& installed) {
  EngineCatalogueView view{url, std::string(platform), {}};
  for (const auto& engine : catalogue.engines) {
    // latest and installed_version start empty and status and problem blank; the steps below fill
    // them in.
    AvailableEngine entry{engine.id,
                          engine.name,
                          engine.description,
                          engine.licence,
                          engine.source_url,
                          std::nullopt,
                          std::nullopt,
                          "",
                          ""};
    // Only the first installed entry with the same id counts.
    for (const auto& present : installed) {
      if (present.id == engine.id) {
        entry.installed_version = present.version;
        break;
      }
    }
    std::string candidate_problem;
    std::optional<SemVer> newest_version;
    auto newest = newest_release(engine.releases, platform);
    // There are three cases. The releases did not parse, and the problem is the parse failure. The
    // platform has no release, and the problem names the platform. Or a newest release was found
    // and goes into latest.
    if (!newest) {
      candidate_problem = newest.error();
    } else if (!*newest) {
      candidate_problem = "no release published for " + std::string(platform);
    } else {
      const auto& found = **newest;
      entry.latest = AvailableRelease{found.release->version, found.release->size_bytes};
      newest_version = found.version;
    }
    auto status = install_status(entry.installed_version, newest_version);
    entry.status = status.status;
    // When no newest version was found, status is "unavailable" and the problem is the
    // catalogue's. Otherwise the problem is status.problem, which may name an unreadable installed
    // version.
    entry.problem = candidate_problem.empty() ? status.problem : candidate_problem;
    view.engines.push_back(std::move(entry));
  }
  return view;
}

}  // namespace kr
