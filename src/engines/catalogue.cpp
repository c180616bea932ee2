#include "engines/catalogue.hpp"

#include <cstdlib>

#include "common/strict_json.hpp"
#include "common/text.hpp"

namespace kr {
using nlohmann::ordered_json;

namespace {

// A catalogue lists a handful of engines; anything near this is not one.
constexpr std::uint64_t kMaxCatalogue = 16 * 1024 * 1024;
constexpr std::uint32_t kSchemaVersion = 1;

const strict_json::Shape& catalogue_shape() {
  using strict_json::optional;
  using strict_json::required;
  using strict_json::Shape;
  static const Shape release =
      Shape::record("CatalogueRelease",
                    {required("version", Shape::text()), required("platform", Shape::text()),
                     required("url", Shape::text()), required("sha256", Shape::text()),
                     required("sizeBytes", Shape::unsigned64()), required("command", Shape::text()),
                     optional("args", Shape::list_of(Shape::text()), ordered_json::array()),
                     optional("instances", Shape::or_null(Shape::unsigned32()), nullptr)});
  static const Shape engine = Shape::record(
      "CatalogueEngine",
      {required("id", Shape::text()), required("name", Shape::text()),
       required("description", Shape::text()), required("licence", Shape::text()),
       required("sourceUrl", Shape::text()), required("releases", Shape::list_of(release))});
  static const Shape shape =
      Shape::record("EngineCatalogue", {required("schemaVersion", Shape::unsigned32()),
                                        required("engines", Shape::list_of(engine))});
  return shape;
}

EngineCatalogue catalogue_from(const ordered_json& document) {
  EngineCatalogue catalogue;
  catalogue.schema_version = document["schemaVersion"].get<std::uint32_t>();
  for (const auto& e : document["engines"]) {
    CatalogueEngine engine{e["id"], e["name"], e["description"], e["licence"], e["sourceUrl"], {}};
    for (const auto& r : e["releases"]) {
      CatalogueRelease release{r["version"],
                               r["platform"],
                               r["url"],
                               r["sha256"],
                               r["sizeBytes"].get<std::uint64_t>(),
                               r["command"],
                               r["args"].get<std::vector<std::string>>(),
                               std::nullopt};
      if (!r["instances"].is_null()) release.instances = r["instances"].get<std::uint32_t>();
      engine.releases.push_back(std::move(release));
    }
    catalogue.engines.push_back(std::move(engine));
  }
  return catalogue;
}

ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

}  // namespace

void to_json(ordered_json& out, const EngineCatalogueView& view) {
  ordered_json engines = ordered_json::array();
  for (const auto& engine : view.engines) {
    ordered_json latest = nullptr;
    if (engine.latest) {
      latest = {{"version", engine.latest->version}, {"sizeBytes", engine.latest->size_bytes}};
    }
    engines.push_back(ordered_json{{"id", engine.id},
                                   {"name", engine.name},
                                   {"description", engine.description},
                                   {"licence", engine.licence},
                                   {"sourceUrl", engine.source_url},
                                   {"latest", std::move(latest)},
                                   {"installedVersion", text_or_null(engine.installed_version)},
                                   {"status", engine.status},
                                   {"problem", engine.problem}});
  }
  out = ordered_json{{"url", view.url}, {"platform", view.platform}, {"engines", engines}};
}

std::string catalogue_url() {
  const char* given = std::getenv("KR_ENGINE_CATALOGUE_URL");
  if (given && is_utf8(given)) {
    std::string url = trimmed(given);
    if (!url.empty()) return url;
  }
  return KR_DEFAULT_CATALOGUE_URL;
}

Result<EngineCatalogue> read_catalogue(std::string_view body) {
  auto document = strict_json::read(body, catalogue_shape());
  if (!document) return std::move(document).take_error();
  return catalogue_from(*document);
}

Result<EngineCatalogue> fetch_catalogue_document(const std::string& url, HttpClient& client) {
  auto body = fetch_document(client, url, "the engine catalogue", kMaxCatalogue);
  if (!body) return std::move(body).take_error();
  auto catalogue = read_catalogue(*body);
  if (!catalogue) {
    return fail("the engine catalogue at " + url + " is invalid: " + catalogue.error());
  }
  auto version = std::to_string(catalogue->schema_version);
  auto ours = std::to_string(kSchemaVersion);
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
    if (release.platform != platform) continue;
    auto version = SemVer::parse(release.version);
    if (!version) {
      return fail("release version " + quoted_text(release.version) +
                  " is not a semantic version: " + version.error());
    }
    if (!newest || *version > newest->version) newest = NewestRelease{&release, *version};
  }
  return newest;
}

InstallStatus install_status(const std::optional<std::string>& installed,
                             const std::optional<SemVer>& newest) {
  if (!newest) return {"unavailable", ""};
  if (!installed) return {"not-installed", ""};
  auto version = SemVer::parse(*installed);
  if (!version) {
    return {"outdated", "installed version " + quoted_text(*installed) + " could not be read (" +
                            version.error() + "), so it cannot be compared with " + newest->text()};
  }
  return {*version >= *newest ? "current" : "outdated", ""};
}

EngineCatalogueView build_catalogue_view(const std::string& url, std::string_view platform,
                                         const EngineCatalogue& catalogue,
                                         const std::vector<InstalledEngine>& installed) {
  EngineCatalogueView view{url, std::string(platform), {}};
  for (const auto& engine : catalogue.engines) {
    AvailableEngine entry{engine.id,
                          engine.name,
                          engine.description,
                          engine.licence,
                          engine.source_url,
                          std::nullopt,
                          std::nullopt,
                          "",
                          ""};
    for (const auto& present : installed) {
      if (present.id == engine.id) {
        entry.installed_version = present.version;
        break;
      }
    }
    std::string candidate_problem;
    std::optional<SemVer> newest_version;
    auto newest = newest_release(engine.releases, platform);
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
    entry.problem = candidate_problem.empty() ? status.problem : candidate_problem;
    view.engines.push_back(std::move(entry));
  }
  return view;
}

}  // namespace kr
