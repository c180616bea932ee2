#include "store/migration.hpp"

#include <fstream>
#include <sstream>

#include "common/files.hpp"
#include "common/log.hpp"
#include "common/semver.hpp"
#include "common/text.hpp"

namespace kr::store {
namespace {

namespace fs = std::filesystem;

constexpr char kFingerprintFile[] = "schema.sha256";
constexpr char kWrittenByFile[] = "written_by.json";
constexpr std::size_t kWrittenByLimit = 4096;

// A missing or unreadable file counts as the empty text.
std::string recorded_fingerprint(const fs::path& folder) {
  std::ifstream in(folder / kFingerprintFile, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return trimmed(text.str());
}

// A version is newer only when both parse and it ranks above: a store whose record cannot be
// read is opened as the versions before the record were.
bool written_by_newer(const fs::path& folder, std::string_view version) {
  auto writer = recorded_writer(folder);
  if (!writer) return false;
  auto theirs = SemVer::parse(writer->version);
  auto ours = SemVer::parse(version);
  return theirs && ours && theirs->precedence(*ours) == std::strong_ordering::greater;
}

std::string written_by_text(std::string_view version, const std::string& fingerprint) {
  nlohmann::ordered_json record{{"version", std::string(version)}, {"schema", fingerprint}};
  return record.dump(2);
}

// Written by every open that finds another record (or none), so that the next version to
// open the store knows which one wrote it last.
Status record_writer(const fs::path& folder, std::string_view version,
                     const std::string& fingerprint) {
  auto wanted = written_by_text(version, fingerprint);
  auto held = read_utf8_file(folder / kWrittenByFile, kWrittenByLimit);
  if (held && *held == wanted) return {};
  if (auto written = replace_file(folder / kWrittenByFile, wanted); !written) {
    return fail("cannot record the store's schema version: " + written.error());
  }
  return {};
}

bool first_row_is_true(const Rows& rows, const char* column) {
  if (rows.empty() || !rows.front().is_object()) return false;
  auto it = rows.front().find(column);
  return it != rows.front().end() && it->is_boolean() && it->get<bool>();
}

struct StoreShape {
  bool public_has_tables = false;
  bool parked_schema = false;
};

Result<StoreShape> inspect(PgDatabase& db) {
  auto tables = db.query(
      "select count(*)::int > 0 as any from information_schema.tables where table_schema = "
      "'public'",
      {});
  if (!tables) return fail("cannot inspect the local store: " + tables.error());
  auto parked = db.query(
      "select exists (select 1 from pg_namespace where nspname = 'app_previous') as parked", {});
  if (!parked) return fail("cannot inspect the local store: " + parked.error());
  return StoreShape{first_row_is_true(*tables, "any"), first_row_is_true(*parked, "parked")};
}

std::string carried_line(const nlohmann::json& row) {
  std::string count;
  std::string table = "?";
  if (row.is_object()) {
    if (auto it = row.find("rows_copied"); it != row.end()) count = it->dump();
    if (auto it = row.find("table_name"); it != row.end() && it->is_string()) {
      table = it->get<std::string>();
    }
  }
  return "local store: carried " + count + " rows into " + table;
}

// The figures of a graded match (each turn's errors, the game and match totals) are computed
// by the interface as it grades, and stored; the version that stored them may have computed
// them otherwise. A rebuild is what a new version does to an older store, so it has the
// schema mark every graded match for the interface to work its figures out again from the
// stored grades. A schema without that function has no such figures.
Status mark_stale_figures(PgDatabase& db) {
  auto present = db.query(
      "select to_regprocedure('app_local_mark_stale_figures()') is not null as present", {});
  if (!present) return fail("cannot inspect the local store: " + present.error());
  if (!first_row_is_true(*present, "present")) return {};
  auto marked = db.query("select app_local_mark_stale_figures() as marked", {});
  if (!marked) {
    return fail("cannot mark the stored figures to be worked out again: " + marked.error());
  }
  if (!marked->empty() && marked->front().is_object()) {
    auto count = marked->front().find("marked");
    if (count != marked->front().end() && count->is_number_integer() && count->get<int>() > 0) {
      log::info(kStoreTarget, "local store: the figures of " + count->dump() +
                                  " graded matches are to be worked out again");
    }
  }
  return {};
}

// The steps of a rebuild, inside the transaction that reshape opens.
Status rebuild_steps(PgDatabase& db, const SchemaScripts& scripts, ParkedRows source) {
  auto park = source == ParkedRows::kCurrentSchema
                  ? "ALTER SCHEMA public RENAME TO app_previous; CREATE SCHEMA public;"
                  : "DROP SCHEMA IF EXISTS public CASCADE; CREATE SCHEMA public;";
  if (auto parked = db.execute(park); !parked) {
    return fail("cannot park the previous local schema: " + parked.error());
  }
  if (auto applied = apply_schema(db, scripts); !applied) return applied;
  if (auto installed = db.execute(scripts.carry_forward); !installed) {
    return fail("cannot install the local carry-forward: " + installed.error());
  }
  auto carried =
      db.query("select table_name, rows_copied from app_local_copy_forward($1)", {"app_previous"});
  if (!carried) return fail("carrying the local rows forward failed: " + carried.error());
  for (const auto& row : *carried) log::info(kStoreTarget, carried_line(row));
  if (auto synced = db.query("select sequence_name, set_to from app_local_resync_sequences()", {});
      !synced) {
    return fail("resynchronising the local sequences failed: " + synced.error());
  }
  if (auto marked = mark_stale_figures(db); !marked) return marked;
  if (auto dropped = db.execute("DROP SCHEMA app_previous CASCADE;"); !dropped) {
    return fail("cannot drop the previous local schema: " + dropped.error());
  }
  return {};
}

}  // namespace

std::optional<WrittenBy> recorded_writer(const fs::path& store_folder) {
  auto text = read_utf8_file(store_folder / kWrittenByFile, kWrittenByLimit);
  if (!text) return std::nullopt;
  auto record = nlohmann::json::parse(*text, nullptr, false);
  if (!record.is_object()) return std::nullopt;
  auto version = record.find("version");
  auto schema = record.find("schema");
  if (version == record.end() || !version->is_string() || schema == record.end() ||
      !schema->is_string()) {
    return std::nullopt;
  }
  return WrittenBy{version->get<std::string>(), schema->get<std::string>()};
}

Status apply_schema(PgDatabase& db, const SchemaScripts& scripts) {
  if (auto applied = db.execute(scripts.schema); !applied) {
    return fail("the shared schema could not be applied to the local store: " + applied.error());
  }
  return {};
}

Status reshape(PgDatabase& db, const SchemaScripts& scripts, ParkedRows source) {
  log::info(kStoreTarget,
            "local store: the shared schema changed — rebuilding and carrying rows forward");
  if (auto begun = db.execute("BEGIN"); !begun) {
    return fail("cannot begin rebuilding the local store: " + begun.error());
  }
  auto rebuilt = rebuild_steps(db, scripts, source);
  if (!rebuilt) {
    // Should the rollback itself fail, the connection is gone, and the server rolls the
    // transaction back as it drops the connection: the store is unchanged either way.
    (void)db.execute("ROLLBACK");
    return fail(rebuilt.error() + "; the local store was left unchanged");
  }
  if (auto committed = db.execute("COMMIT"); !committed) {
    return fail("cannot commit the rebuilt local store: " + committed.error());
  }
  return {};
}

Result<std::unique_ptr<PgDatabase>> open_and_migrate(const fs::path& app_dir,
                                                     const SchemaScripts& scripts,
                                                     std::string_view version) {
  auto folder = app_dir / "store";
  // Before the server starts: even an open that changes nothing writes to the cluster.
  if (written_by_newer(folder, version)) {
    return fail("This library was written by Korvane Desktop " + recorded_writer(folder)->version +
                ", newer than this one: update to open it.");
  }
  auto db = PgDatabase::open(folder);
  if (!db) return fail("cannot open the local store at " + folder.string() + ": " + db.error());
  auto fingerprint = schema_fingerprint(scripts);
  if (recorded_fingerprint(folder) == fingerprint) {
    if (auto recorded = record_writer(folder, version, fingerprint); !recorded) {
      return std::move(recorded).take_error();
    }
    return db;
  }

  auto shape = inspect(**db);
  if (!shape) return std::move(shape).take_error();
  Status built;
  if (shape->parked_schema) {
    built = reshape(**db, scripts, ParkedRows::kUnfinishedRebuild);
  } else if (shape->public_has_tables) {
    built = reshape(**db, scripts, ParkedRows::kCurrentSchema);
  } else {
    built = apply_schema(**db, scripts);
  }
  if (!built) return std::move(built).take_error();
  if (auto recorded = replace_file(folder / kFingerprintFile, fingerprint); !recorded) {
    return fail("cannot record the store's schema version: " + recorded.error());
  }
  if (auto recorded = record_writer(folder, version, fingerprint); !recorded) {
    return std::move(recorded).take_error();
  }
  log::info(kStoreTarget, "local store: schema " + fingerprint.substr(0, 12) + " applied");
  return db;
}

}  // namespace kr::store
