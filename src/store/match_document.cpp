#include "store/match_document.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace kr::store {
namespace {

struct Part {
  std::string_view key;
  std::string_view rows;  // the schema function that gives the part's rows
  bool single;            // at most one row, written as an object or null
};

// In ascending order of their keys.
constexpr std::array<Part, 13> kParts = {{
    {"cubeDecisions", "match_part_cube_decisions", false},
    {"diceRolls", "match_part_dice_rolls", false},
    {"diceTranscript", "match_part_dice_transcript", true},
    {"gameEvals", "match_part_game_evals", false},
    {"games", "match_part_games", false},
    {"match", "match_part_match", true},
    {"matchEvals", "match_part_match_evals", false},
    {"moveHints", "match_part_move_hints", false},
    {"positionEvaluations", "match_part_position_evaluations", false},
    {"seats", "match_part_seats", false},
    {"turnEvals", "match_part_turn_evals", false},
    {"turnMoves", "match_part_turn_moves", false},
    {"turns", "match_part_turns", false},
}};

std::string rows_statement(const Part& part) {
  return "SELECT * FROM " + std::string(part.rows) + "($1)";
}

const std::string& write_statement() {
  static const std::string statement = [] {
    std::string text = "SELECT match_write(";
    for (size_t i = 1; i <= kParts.size(); ++i) {
      text += (i > 1 ? ", $" : "$") + std::to_string(i) + "::json";
    }
    return text + ")";
  }();
  return statement;
}

const Part& part_named(std::string_view key) {
  return *std::find_if(kParts.begin(), kParts.end(),
                       [key](const Part& part) { return part.key == key; });
}

// The ranked plays when they can be handed over in bulk: a list of objects. Anything else
// goes as JSON text, for the server to refuse as it would.
const nlohmann::json* bulk_move_hints(const nlohmann::json& doc) {
  if (!doc.is_object()) return nullptr;
  auto found = doc.find("moveHints");
  if (found == doc.end() || !found->is_array()) return nullptr;
  for (const auto& row : *found) {
    if (!row.is_object()) return nullptr;
  }
  return &*found;
}

void append_copy_text(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
}

// A value as a text column reads it, as the server's JSON record functions do: a string as
// itself, null as NULL, anything else as its JSON text.
void append_copy_field(std::string& out, const nlohmann::json& value) {
  if (value.is_null()) {
    out += "\\N";
  } else if (value.is_string()) {
    append_copy_text(out, value.get_ref<const std::string&>());
  } else {
    append_copy_text(out, value.dump());
  }
}

// The rows in COPY's text format, one field per column, a key the rows lack being NULL.
std::string copy_rows(const nlohmann::json& rows, const std::vector<std::string>& columns) {
  static const nlohmann::json kAbsent;
  std::string out;
  out.reserve(rows.size() * 256);
  for (const auto& row : rows) {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) out += '\t';
      auto found = row.find(columns[i]);
      append_copy_field(out, found == row.end() ? kAbsent : *found);
    }
    out += '\n';
  }
  return out;
}

std::string quoted_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Hands the ranked plays over to the staging table whose columns the server names.
Status stage_move_hints(PgDatabase& db, const nlohmann::json& hints) {
  auto named = db.query("SELECT * FROM match_stage_move_hints() AS c(name)", {});
  if (!named) return std::move(named).take_error();
  std::vector<std::string> columns;
  std::string list;
  for (const auto& row : *named) {
    columns.push_back(row.at("name").get<std::string>());
    list += (list.empty() ? "" : ", ") + quoted_identifier(columns.back());
  }
  return db.copy_in("COPY pg_temp.staged_move_hint (" + list + ") FROM STDIN",
                    copy_rows(hints, columns));
}

Status write_parts(PgDatabase& db, const nlohmann::json& doc) {
  static const Part& kHints = part_named("moveHints");
  const nlohmann::json* hints = bulk_move_hints(doc);
  if (hints) {
    if (auto staged = stage_move_hints(db, *hints); !staged) return staged;
  }
  Params params;
  params.reserve(kParts.size());
  for (const auto& part : kParts) {
    auto found = doc.is_object() ? doc.find(part.key) : doc.end();
    bool absent = found == doc.end() || (hints && &part == &kHints);
    params.push_back(absent ? nlohmann::json() : nlohmann::json(found->dump()));
  }
  auto written = db.query(write_statement(), params);
  if (!written) return std::move(written).take_error();
  return {};
}

}  // namespace

Status write_match_document(PgDatabase& db, const nlohmann::json& doc) {
  if (auto begun = db.execute("BEGIN"); !begun) return begun;
  auto written = write_parts(db, doc);
  if (written) written = db.execute("COMMIT");
  // A failed statement has already ended the transaction's work; this ends the transaction,
  // unless a lost connection took it away.
  if (!written && db.in_transaction()) (void)db.execute("ROLLBACK");
  return written;
}

Result<std::optional<nlohmann::ordered_json>> read_match_document(PgDatabase& db,
                                                                  const std::string& id) {
  const Params params = {id};
  static const Part& kMatch = part_named("match");
  auto match = db.query_records(rows_statement(kMatch), params);
  if (!match) return std::move(match).take_error();
  if (match->empty()) return std::optional<nlohmann::ordered_json>{};

  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  auto& entries = doc.get_ref<nlohmann::ordered_json::object_t&>();
  for (const auto& part : kParts) {
    auto rows =
        &part == &kMatch ? std::move(match) : db.query_records(rows_statement(part), params);
    if (!rows) return std::move(rows).take_error();
    if (!part.single) {
      entries.emplace_back(std::string(part.key), std::move(*rows));
    } else if (rows->empty()) {
      entries.emplace_back(std::string(part.key), nullptr);
    } else {
      entries.emplace_back(std::string(part.key), std::move(rows->front()));
    }
  }
  return std::optional<nlohmann::ordered_json>{std::move(doc)};
}

}  // namespace kr::store
