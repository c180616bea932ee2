#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/build_info.hpp"
#include "common/result.hpp"
#include "store/pg_database.hpp"
#include "store/schema_scripts.hpp"

namespace kr::store {

inline constexpr std::string_view kStoreTarget = "korvane_desktop_lib::store";

// Opens the database in the folder `store` of the application data directory and brings
// it up to the scripts: nothing when the fingerprint recorded in store/schema.sha256 matches
// them, the schema script alone on a new store, else a rebuild. The fingerprint is written
// only after everything else has succeeded, so a failed migration is tried again next time.
// A store that a newer version (`version` is this one's) wrote is refused before the
// database is opened, every file of it left as it was: this version would rebuild it to an
// older schema and work its figures out again as this version does.
Result<std::unique_ptr<PgDatabase>> open_and_migrate(
    const std::filesystem::path& app_dir, const SchemaScripts& scripts = compiled_schema_scripts(),
    std::string_view version = this_build().version);

// What store/written_by.json says of the program that last opened the store: its version
// and the fingerprint of the scripts it built the store with. None when the file is missing
// (versions before the file), unreadable or not of this shape.
struct WrittenBy {
  std::string version;
  std::string schema;
};
std::optional<WrittenBy> recorded_writer(const std::filesystem::path& store_folder);

// Executes the schema script.
Status apply_schema(PgDatabase& db, const SchemaScripts& scripts);

// Where a rebuild takes its rows from.
enum class ParkedRows {
  // The current schema `public`, parked as `app_previous`.
  kCurrentSchema,
  // An `app_previous` already there. A rebuild drops its parked schema before it commits,
  // so one found means an earlier rebuild never finished carrying its rows: it is the
  // complete copy of them (a store serves only after a finished rebuild) and is carried,
  // while `public` beside it is rebuilt from the script.
  kUnfinishedRebuild,
};

// Rebuilds the schema from the scripts and carries the stored rows across, all in one
// transaction: a failure or an interruption at any step leaves the store as it was.
Status reshape(PgDatabase& db, const SchemaScripts& scripts, ParkedRows source);

}  // namespace kr::store
