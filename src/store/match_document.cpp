#include "store/match_document.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "common/reply_pieces.hpp"
#include "store/channel.hpp"
#include "store/pg_values.hpp"
#include "store/store_errors.hpp"

namespace kr::store {
namespace {

struct Part {
  std::string_view key;
  std::string_view rows;  // the schema function that gives the part's rows
  bool single;            // at most one row, written as an object or null
  // The rows are read without their NULL columns: the turns and moves, most of a long match,
  // are mostly columns the program never writes.
  NullColumns nulls = NullColumns::Kept;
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
    {"turnMoves", "match_part_turn_moves", false, NullColumns::LeftOut},
    {"turns", "match_part_turns", false, NullColumns::LeftOut},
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

std::string quoted_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The parts the server takes in bulk, with their staging tables and those tables' columns.
Result<std::vector<StagedPart>> staged_parts(PgDatabase& db) {
  auto named = db.query("SELECT part, staged_table, column_name FROM match_stage_parts()", {});
  if (!named) return std::move(named).take_error();
  std::vector<StagedPart> staged;
  for (const auto& row : *named) {
    const auto& key = row.at("part").get_ref<const std::string&>();
    if (staged.empty() || staged.back().key != key) {
      staged.push_back(StagedPart{key, {}, row.at("staged_table").get<std::string>()});
    }
    staged.back().columns.push_back(row.at("column_name").get<std::string>());
  }
  return staged;
}

// The staged rows sent to the server as the reader makes them, each part by a COPY of its
// own, so that the server's share of the work runs in its own process beside the reading. Once
// the server has begun writing a new match's rows to their tables, the COPY is ended every
// `batch_rows` rows to write those staged so far. The first failure ends the sending; the rows
// after it are dropped.
class RowsToServer final : public StagedRows {
 public:
  RowsToServer(PgDatabase& db, std::size_t batch_rows) : db_(db), batch_rows_(batch_rows) {}

  void rows(const StagedPart& part, std::string_view lines) override {
    if (!sent_) return;
    if (!open_) {
      sent_ = db_.copy_begin(copy_statement(part));
      open_ = sent_.ok();
    }
    if (open_) sent_ = db_.copy_rows(lines);
    if (!sent_) {
      open_ = false;
      return;
    }
    pending_ += static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
    fresh_.insert(part.key);
    if (batching_ && pending_ >= batch_rows_) {
      close_copy();
      write_batch();
    }
  }
  void end(const StagedPart&) override {
    close_copy();
    if (batching_ && pending_ > 0) write_batch();
  }
  // The server begins writing the rows as they come once it knows the match is new.
  void read(const std::string& key, const std::string& json) override {
    if (key != "match") return;
    batching_ = ask("SELECT match_stage_begin($1::json)", json);
  }

  // Once the reading is over: whether every row reached the server. A COPY left open by a
  // reading that stopped inside a part is abandoned.
  Status finish() {
    if (open_) db_.copy_abandon();
    open_ = false;
    return std::move(sent_);
  }

 private:
  static std::string copy_statement(const StagedPart& part) {
    std::string list;
    for (const auto& column : part.columns) {
      list += (list.empty() ? "" : ", ") + quoted_identifier(column);
    }
    return "COPY " + part.table + " (" + list + ") FROM STDIN";
  }

  void close_copy() {
    if (!open_) return;
    open_ = false;
    sent_ = db_.copy_end();
  }

  // A batch the server could not write is left for the end, which refuses it in its words;
  // no batch follows it.
  void write_batch() {
    std::string parts;
    for (const auto& key : fresh_) parts += (parts.empty() ? "" : ",") + key;
    pending_ = 0;
    fresh_.clear();
    batching_ = ask("SELECT match_stage_write(string_to_array($1, ','))", parts);
  }

  // The boolean answer of a staging function; false once anything failed.
  bool ask(const char* sql, std::optional<std::string> param = std::nullopt) {
    if (!sent_) return false;
    Params params;
    if (param) params.push_back(*param);
    auto answer = db_.query(sql, params);
    if (!answer) {
      sent_ = fail(answer.error());
      return false;
    }
    return !answer->empty() && answer->front().begin().value() == true;
  }

  PgDatabase& db_;
  const std::size_t batch_rows_;
  Status sent_;
  bool open_ = false;
  // Whether the server writes this match's rows as they come.
  bool batching_ = false;
  // The rows sent since the last batch was written, and the parts they belong to.
  std::size_t pending_ = 0;
  std::set<std::string> fresh_;
};

// What the reader hands over, queued for the thread that sends it to the server: the
// reading runs on a thread of its own, so that it never waits for the server (a batch being
// written), nor the server for the reading while there are rows to send. The sending stays on
// the store's thread, the one thread that uses its connection (and restarts a lost server).
using Handed = Channel<std::function<void(StagedRows&)>>;

class QueuedRows final : public StagedRows {
 public:
  explicit QueuedRows(Handed& queue) : queue_(queue) {}

  void rows(const StagedPart& part, std::string_view lines) override {
    queue_.send([&part, lines = std::string(lines)](StagedRows& to) { to.rows(part, lines); });
  }
  void end(const StagedPart& part) override {
    queue_.send([&part](StagedRows& to) { to.end(part); });
  }
  void read(const std::string& key, const std::string& json) override {
    queue_.send([key, json](StagedRows& to) { to.read(key, json); });
  }

 private:
  Handed& queue_;
};

// Reads the arguments on a thread of its own while `to` is handed what it reads, here. What
// either side throws (memory running out) is thrown here once both have ended, as it would be
// by a reading on this thread.
PartsReading read_beside(const TextSource& arguments, const std::vector<StagedPart>& staged,
                         StagedRows& to) {
  Handed queue;
  PartsReading reading;
  std::exception_ptr thrown;
  std::thread reader([&] {
    try {
      QueuedRows queued(queue);
      reading = read_match_parts(arguments, staged, queued);
    } catch (...) {
      thrown = std::current_exception();
    }
    queue.close_sending();
  });
  try {
    while (auto handed = queue.receive()) (*handed)(to);
  } catch (...) {
    // The reader's further rows go nowhere; it ends at the end of its text.
    queue.close_receiving();
    reader.join();
    throw;
  }
  reader.join();
  if (thrown) std::rethrow_exception(thrown);
  return reading;
}

// Every part that is not staged goes as its JSON text; a part the document does not hold is
// SQL NULL, and a document that is not an object holds none.
Status write_parts(PgDatabase& db, const std::vector<StagedPart>& staged, const MatchParts& parts) {
  Params params;
  params.reserve(kParts.size());
  for (const auto& part : kParts) {
    auto found = parts.json.find(part.key);
    bool is_staged = std::any_of(staged.begin(), staged.end(),
                                 [&](const StagedPart& s) { return s.key == part.key; });
    bool absent = !parts.document_is_object || is_staged || found == parts.json.end();
    params.push_back(absent ? nlohmann::json() : nlohmann::json(found->second));
  }
  auto written = db.query(write_statement(), params);
  if (!written) return std::move(written).take_error();
  return {};
}

}  // namespace

Status write_match_arguments(PgDatabase& db, const TextSource& arguments,
                             const ArgumentsRefusal& refused, std::size_t batch_rows) {
  auto staged = staged_parts(db);
  if (!staged) return std::move(staged).take_error();
  if (auto begun = db.execute("BEGIN"); !begun) return begun;
  RowsToServer to_server(db, batch_rows);
  auto reading = read_beside(arguments, *staged, to_server);
  Status written = to_server.finish();
  // Arguments that are no such document, or whose rest did not come, are refused as such,
  // whatever the server said of the rows sent before the reading stopped.
  if (!reading.parts) {
    switch (reading.failure) {
      case PartsFailure::PartIsNotRows:
        // As the server refuses a part that is not a list of rows.
        written = fail(refusal_text("22023", ""));
        break;
      case PartsFailure::TextLost:
        written = fail(reading.lost);
        break;
      default:
        written = fail(refused(reading.failure));
    }
  }
  if (written) written = write_parts(db, *staged, *reading.parts);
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
    auto rows = &part == &kMatch ? std::move(match)
                                 : db.query_records(rows_statement(part), params, part.nulls);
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

namespace {

// The columns of a result in ascending order of their names, as the rows' objects hold them.
std::vector<int> columns_by_name(const ResultRows& rows) {
  std::vector<int> order(static_cast<std::size_t>(rows.columns()));
  for (int column = 0; column < rows.columns(); ++column)
    order[static_cast<std::size_t>(column)] = column;
  std::sort(order.begin(), order.end(),
            [&rows](int a, int b) { return rows.name(a) < rows.name(b); });
  return order;
}

// One row's JSON text, as its object (records_of) is written.
void append_row(std::string& out, const ResultRows& rows, int row, const std::vector<int>& order,
                NullColumns nulls) {
  out += '{';
  bool first = true;
  for (int column : order) {
    const bool null = rows.is_null(row, column);
    if (null && nulls == NullColumns::LeftOut) continue;
    if (!first) out += ',';
    first = false;
    append_json_string(out, rows.name(column));
    out += ':';
    if (null) {
      out += "null";
    } else {
      append_json_text(out, rows.type(column), rows.text(row, column));
    }
  }
  out += '}';
}

// A single part's one row (or null), written from its value, as small as it is.
void write_single_part(ReplyWriter& writer, const Part& part, const ResultRows& rows) {
  writer.key(std::string(part.key));
  if (rows.rows() == 0) return writer.value(nullptr);
  writer.begin_object();
  for (int column : columns_by_name(rows)) {
    writer.key(std::string(rows.name(column)));
    writer.value(rows.is_null(0, column) ? nlohmann::ordered_json(nullptr)
                                         : json_value(rows.type(column), rows.text(0, column)));
  }
  writer.end_object();
}

// A list part's rows come from a cursor a batch at a time, so that a long match's load holds
// its reply's text and one batch of rows, not a whole part's rows (the ranked plays are
// thousands) as libpq keeps them beside the text.
constexpr int kRowsPerBatch = 1000;

Status write_list_part(ReplyWriter& writer, PgDatabase& db, const Part& part,
                       const Params& params) {
  auto declared =
      db.query_result("DECLARE kr_part NO SCROLL CURSOR FOR " + rows_statement(part), params);
  if (!declared) return std::move(declared).take_error();
  static const std::string fetch =
      "FETCH FORWARD " + std::to_string(kRowsPerBatch) + " FROM kr_part";
  writer.key(std::string(part.key));
  writer.begin_list();
  std::vector<int> order;
  std::string text;
  for (;;) {
    auto rows = db.query_result(fetch, {});
    if (!rows) return std::move(rows).take_error();
    if (order.empty()) order = columns_by_name(*rows);
    for (int row = 0; row < rows->rows(); ++row) {
      text.clear();
      append_row(text, *rows, row, order, part.nulls);
      writer.row(text);
    }
    if (rows->rows() < kRowsPerBatch) break;
  }
  writer.end_list();
  return db.execute("CLOSE kr_part");
}

// The stored match's reply in pieces, or none when the store holds no such match.
Result<std::optional<std::vector<std::string>>> reply_pieces_of(PgDatabase& db,
                                                                const Params& params,
                                                                std::size_t piece_bytes) {
  using Written = std::optional<std::vector<std::string>>;
  static const Part& kMatch = part_named("match");
  auto match = db.query_result(rows_statement(kMatch), params);
  if (!match) return std::move(match).take_error();
  if (match->rows() == 0) return Written{};
  ReplyWriter writer(piece_bytes);
  writer.begin_object();
  for (const auto& part : kParts) {
    if (&part == &kMatch) {
      write_single_part(writer, part, *match);
    } else if (part.single) {
      auto row = db.query_result(rows_statement(part), params);
      if (!row) return std::move(row).take_error();
      write_single_part(writer, part, *row);
    } else if (auto listed = write_list_part(writer, db, part, params); !listed) {
      return std::move(listed).take_error();
    }
  }
  writer.end_object();
  return Written{writer.finish()};
}

}  // namespace

Result<std::optional<std::vector<std::string>>> write_match_reply(PgDatabase& db,
                                                                  const std::string& id,
                                                                  std::size_t piece_bytes) {
  // One read-only transaction: the list parts' cursors live in it, and every part is of the
  // same match.
  if (auto begun = db.execute("BEGIN READ ONLY"); !begun) return std::move(begun).take_error();
  auto written = reply_pieces_of(db, {id}, piece_bytes);
  Status ended = written ? db.execute("COMMIT") : Status{};
  if (!written || !ended) {
    if (db.in_transaction()) (void)db.execute("ROLLBACK");
    return written ? std::move(ended).take_error() : std::move(written).take_error();
  }
  return written;
}

}  // namespace kr::store
