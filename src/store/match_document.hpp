#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "store/match_parts.hpp"
#include "store/pg_connection.hpp"
#include "store/pg_database.hpp"

// A match document crosses to the store as its parts (`match`, `seats`, `games`, ...), in
// the order of the document's keys: each is one parameter of `match_write` and the rows of
// one `match_part_*` function of the schema.
namespace kr::store {

// The text of the failure to read a call's arguments as a match document: the arguments' own
// readers say it in their words.
using ArgumentsRefusal = std::function<std::string(PartsFailure)>;

// The rows of a new match's turns and moves written at a time while the rest of its document
// is read.
constexpr std::size_t kBatchRows = 24 * 1024;

// Saves the match document that the JSON text of a call's arguments carries (`{"doc": ...}`),
// all or nothing, in one transaction: read in one pass as its text arrives, its games, turns,
// moves and ranked plays handed over in bulk to the staging tables of `match_stage_parts` as
// they are read, every other part as its own JSON text to `match_write`. Once its `match` is
// read and is one the store does not hold, its turns and moves go on to their tables every
// `batch_rows` rows (`match_stage_write`), so that little of them is left for the end. The
// failure is the program's text: `refused`'s for arguments that are not such a document, the
// source's for a text whose rest did not come, the store's for what the server refuses.
Status write_match_arguments(PgDatabase& db, const TextSource& arguments,
                             const ArgumentsRefusal& refused, std::size_t batch_rows = kBatchRows);

// The stored match `id` as its document, written from the rows of its parts with the keys
// of every object in ascending order, the turns and moves without their NULL columns (a
// missing key reads as null); nothing when no match has this id.
Result<std::optional<nlohmann::ordered_json>> read_match_document(PgDatabase& db,
                                                                  const std::string& id);

// The same document's JSON text, byte for byte as the reply's pieces of that value
// (`reply_pieces`), written field by field from the rows as the server sends them: a long
// match is never held as values, only as its rows and its text.
Result<std::optional<std::vector<std::string>>> write_match_reply(PgDatabase& db,
                                                                  const std::string& id,
                                                                  std::size_t piece_bytes);

}  // namespace kr::store
