#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "store/pg_connection.hpp"
#include "store/pg_database.hpp"

// A match document crosses to the store as its parts (`match`, `seats`, `games`, ...), in
// the order of the document's keys: each is one parameter of `match_write` and the rows of
// one `match_part_*` function of the schema.
namespace kr::store {

// Saves a match document, all or nothing, in one transaction: its ranked plays (most of a
// graded match) handed over in bulk to `match_stage_move_hints`' table, every other part as
// its own JSON text to `match_write`, a part the document does not hold as SQL NULL (a
// document that is not an object holds none). The failure is the server's error text.
Status write_match_document(PgDatabase& db, const nlohmann::json& doc);

// The stored match `id` as its document, written from the rows of its parts with the keys
// of every object in ascending order; nothing when no match has this id.
Result<std::optional<nlohmann::ordered_json>> read_match_document(PgDatabase& db,
                                                                  const std::string& id);

}  // namespace kr::store
