#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "common/result.hpp"
#include "store/pg_database.hpp"
#include "store/schema_scripts.hpp"

namespace kr::store {

inline constexpr std::string_view kStoreTarget = "korvane_desktop_lib::store";

// Opens the database in the folder `store` of the application data directory and brings
// it up to the scripts: nothing when the fingerprint recorded in store/schema.sha256 matches
// them, the schema script alone on a new store, else a rebuild. The fingerprint is written
// only after everything else has succeeded, so a failed migration is tried again next time.
Result<std::unique_ptr<PgDatabase>> open_and_migrate(
    const std::filesystem::path& app_dir, const SchemaScripts& scripts = compiled_schema_scripts());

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
