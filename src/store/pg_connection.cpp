/*
 * Wraps one libpq connection to the store's private server and turns each statement's outcome into
 * the program's results. A statement runs either as a text script through PQexec or as one
 * parameterised statement through run_statement, whose result becomes Rows, Records or a
 * ResultRows handed over unconverted. Every outcome passes through failure_of, which logs the
 * server's text and words the failure for the program, looking at the disk folder when libpq gives
 * no SQLSTATE. A COPY runs on the same connection as copy_begin, any number of copy_rows, then
 * copy_end or copy_abandon.
 */
#include "store/pg_connection.hpp"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "common/log.hpp"
#include "common/text.hpp"
#include "store/migration.hpp"
#include "store/pg_server.hpp"
#include "store/pg_values.hpp"
#include "store/store_errors.hpp"

namespace kr::store {
namespace {

// Frees a result with PQclear when its ResultPtr goes out of scope, early failure returns
// included.
struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

std::string connection_error(PGconn* connection) {
  auto text = trimmed(PQerrorMessage(connection));
  // libpq's message can be empty after trimming, so a fixed text stands in for it.
  return text.empty() ? "the connection to the server failed" : text;
}

// The server's own account of a failed statement: its primary message and its detail.
std::string server_text(PGconn* connection, const PGresult* result) {
  // A null result (no reply at all) has no fields, so the connection's message is used; a result
  // without a primary field falls back to its whole error message. Example: primary "duplicate key
  // value" with detail "Key (id)=(7) already exists." gives "duplicate key value. Key (id)=(7)
  // already exists.".
  const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  if (!primary) {
    auto text = result ? trimmed(PQresultErrorMessage(result)) : std::string();
    return text.empty() ? connection_error(connection) : text;
  }
  std::string text = primary;
  if (const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL)) {
    text += ". " + std::string(detail);
  }
  return text;
}

// The outcome of a statement: nothing when it succeeded, else its failure in the program's
// words. The server's text goes to the log, where it helps to find out what went wrong. A
// failure without a SQLSTATE is libpq's own, which names no cause: when the store's disk is
// full or read-only, that is told, as the server's refusal of the statement before told it.
std::optional<std::string> failure_of(PGconn* connection, const PGresult* result,
                                      const std::filesystem::path& disk) {
  // A null result is always a failure; only COMMAND_OK and TUPLES_OK count as success.
  if (result) {
    auto status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return std::nullopt;
  }
  auto told = server_text(connection, result);
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  // A lost connection is checked before the SQLSTATE, so it is reported as lost whatever the
  // statement's own text said.
  if (PQstatus(connection) == CONNECTION_BAD) {
    log::warn(kStoreTarget, "local store: the connection was lost: " + told);
    return std::string(kServerLostText);
  }
  std::string sqlstate = state ? state : "";
  // P0001 is PostgreSQL's raise_exception state (a RAISE in PL/pgSQL) and is not logged; every
  // other refusal is, with "no SQLSTATE" when none came.
  if (sqlstate != "P0001") {
    log::warn(kStoreTarget, "local store: the server refused a statement (" +
                                (sqlstate.empty() ? std::string("no SQLSTATE") : sqlstate) +
                                "): " + told);
  }
  // The disk is looked at only when no SQLSTATE came and a folder was given; when disk_state finds
  // nothing wrong, refusal_text words the failure.
  if (sqlstate.empty() && !disk.empty()) {
    if (auto trouble = disk_state(disk)) return trouble;
  }
  return refusal_text(sqlstate, told);
}

// Each row becomes a JSON object keyed by column name: a NULL field becomes null, any other is
// converted by column_value from the column's type id and its text.
Rows rows_of(const PGresult* result) {
  Rows rows;
  int columns = PQnfields(result);
  int count = PQntuples(result);
  rows.reserve(static_cast<size_t>(count));
  for (int row = 0; row < count; ++row) {
    nlohmann::json object = nlohmann::json::object();
    for (int column = 0; column < columns; ++column) {
      const char* name = PQfname(result, column);
      if (PQgetisnull(result, row, column)) {
        object[name] = nullptr;
      } else {
        object[name] =
            column_value(PQftype(result, column),
                         std::string_view(PQgetvalue(result, row, column),
                                          static_cast<size_t>(PQgetlength(result, row, column))));
      }
    }
    rows.push_back(std::move(object));
  }
  return rows;
}

// Builds each row as an ordered_json object, which keeps insertion order, so inserting columns in
// sorted name order yields keys in ascending order without sorting each row.
Records records_of(const PGresult* result, NullColumns nulls) {
  int columns = PQnfields(result);
  int count = PQntuples(result);
  std::vector<int> by_name(static_cast<size_t>(columns));
  for (int column = 0; column < columns; ++column) by_name[static_cast<size_t>(column)] = column;
  // Sorts column indexes by name once for all rows. Example: columns 0 "name", 1 "id", 2 "at" give
  // by_name [2, 1, 0], that is at, id, name.
  std::sort(by_name.begin(), by_name.end(), [result](int a, int b) {
    return std::string_view(PQfname(result, a)) < std::string_view(PQfname(result, b));
  });
  Records records = Records::array();
  // Works on the underlying array so the list can be reserved and appended to directly.
  auto& list = records.get_ref<Records::array_t&>();
  list.reserve(static_cast<size_t>(count));
  for (int row = 0; row < count; ++row) {
    Records object = Records::object();
    // The names are distinct and already in order, so each entry is appended.
    auto& entries = object.get_ref<Records::object_t&>();
    entries.reserve(static_cast<size_t>(columns));
    for (int column : by_name) {
      const bool null = PQgetisnull(result, row, column);
      // With LeftOut a NULL column gets no key at all, rather than a null value.
      if (null && nulls == NullColumns::LeftOut) continue;
      Records value =
          null
              ? Records(nullptr)
              : json_value(PQftype(result, column),
                           std::string_view(PQgetvalue(result, row, column),
                                            static_cast<size_t>(PQgetlength(result, row, column))));
      entries.emplace_back(PQfname(result, column), std::move(value));
    }
    list.push_back(std::move(object));
  }
  return records;
}

// Runs one statement with its parameters bound as text; the result, or its error text.
Result<ResultPtr> run_statement(PGconn* connection, const std::filesystem::path& disk,
                                std::string_view sql, const Params& params) {
  // Copied so that libpq receives a null-terminated statement.
  std::string text(sql);
  // A text parameter (a whole match document among them) is handed to libpq where it lies;
  // only the others are turned into text here. `texts` is never reallocated, so the
  // pointers into it hold.
  std::vector<std::string> texts;
  texts.reserve(params.size());
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& param : params) {
    // A string parameter is passed by pointer into the caller's Params, which must outlive the
    // PQexecParams call below.
    if (param.is_string()) {
      values.push_back(param.get_ref<const std::string&>().c_str());
    } else if (auto text = parameter_text(param)) {
      values.push_back(texts.emplace_back(std::move(*text)).c_str());
    } else {
      // A parameter that parameter_text gives no text for is passed as a null pointer, which libpq
      // sends as SQL NULL.
      values.push_back(nullptr);
    }
  }
  // No parameter types are given, so the server infers them; null lengths and formats mean every
  // parameter is text, and the final 0 asks for results in text.
  ResultPtr result(PQexecParams(connection, text.c_str(), static_cast<int>(values.size()), nullptr,
                                values.data(), nullptr, nullptr, 0));
  if (auto failure = failure_of(connection, result.get(), disk)) return fail(*failure);
  return result;
}

}  // namespace

Result<PgConnection> PgConnection::connect(const std::filesystem::path& socket_dir,
                                           std::filesystem::path disk) {
  std::string host = socket_dir.string();
  // Connects over the Unix socket in socket_dir with the session set to UTC and warnings-or-worse
  // messages; expand_dbname is 0, so dbname is taken literally.
  const char* keys[] = {"host", "dbname", "user", "options", "client_encoding", "application_name",
                        nullptr};
  const char* values[] = {host.c_str(), "postgres",
                          kClusterUser, "-c TimeZone=UTC -c client_min_messages=warning",
                          "UTF8",       "korvane-desktop",
                          nullptr};
  PGconn* connection = PQconnectdbParams(keys, values, 0);
  if (!connection) return fail("out of memory while connecting to the server");
  if (PQstatus(connection) != CONNECTION_OK) {
    auto error = connection_error(connection);
    // A connection that failed still holds memory and must be finished before its error is
    // returned.
    PQfinish(connection);
    return fail(error);
  }
  return PgConnection(connection, std::move(disk));
}

PgConnection::PgConnection(PgConnection&& other) noexcept
    : connection_(other.connection_), disk_(std::move(other.disk_)) {
  // The source is left null so that only the new object finishes the connection.
  other.connection_ = nullptr;
}

PgConnection& PgConnection::operator=(PgConnection&& other) noexcept {
  if (this != &other) {
    // The connection already held is finished before the other's is taken, or it would leak.
    if (connection_) PQfinish(connection_);
    connection_ = other.connection_;
    disk_ = std::move(other.disk_);
    other.connection_ = nullptr;
  }
  return *this;
}

PgConnection::~PgConnection() {
  if (connection_) PQfinish(connection_);
}

Status PgConnection::execute(std::string_view script) {
  std::string text(script);
  ResultPtr last(PQexec(connection_, text.c_str()));
  // PQexec keeps only the last statement's result; a failure stops the script, so when a
  // statement fails its result is the one returned.
  if (auto failure = failure_of(connection_, last.get(), disk_)) return fail(*failure);
  return {};
}

Result<Rows> PgConnection::query(std::string_view sql, const Params& params) {
  auto result = run_statement(connection_, disk_, sql, params);
  if (!result) return std::move(result).take_error();
  // The PGresult is freed when result goes out of scope, after rows_of has copied its values.
  return rows_of(result->get());
}

void ResultRows::Free::operator()(PGresult* result) const {
  PQclear(result);
}

int ResultRows::rows() const {
  return PQntuples(result_.get());
}

int ResultRows::columns() const {
  return PQnfields(result_.get());
}

std::string_view ResultRows::name(int column) const {
  return PQfname(result_.get(), column);
}

unsigned int ResultRows::type(int column) const {
  return PQftype(result_.get(), column);
}

bool ResultRows::is_null(int row, int column) const {
  return PQgetisnull(result_.get(), row, column) != 0;
}

std::string_view ResultRows::text(int row, int column) const {
  return {PQgetvalue(result_.get(), row, column),
          static_cast<std::size_t>(PQgetlength(result_.get(), row, column))};
}

Result<ResultRows> PgConnection::query_result(std::string_view sql, const Params& params) {
  auto result = run_statement(connection_, disk_, sql, params);
  if (!result) return std::move(result).take_error();
  // Ownership of the PGresult passes to ResultRows, which clears it through Free.
  return ResultRows(result->release());
}

Result<Records> PgConnection::query_records(std::string_view sql, const Params& params,
                                            NullColumns nulls) {
  auto result = run_statement(connection_, disk_, sql, params);
  if (!result) return std::move(result).take_error();
  return records_of(result->get(), nulls);
}

Status PgConnection::copy_begin(std::string_view statement) {
  std::string text(statement);
  ResultPtr started(PQexec(connection_, text.c_str()));
  // PGRES_COPY_IN means the server is waiting for rows. Any other status is a failure: the
  // server's, when failure_of finds one, else (the statement succeeded but was not a COPY FROM
  // STDIN) a fixed text naming the statement.
  if (!started || PQresultStatus(started.get()) != PGRES_COPY_IN) {
    if (auto failure = failure_of(connection_, started.get(), disk_)) return fail(*failure);
    return fail("the server did not take the rows: " + text);
  }
  return {};
}

namespace {

// A lost connection is checked first, then the disk's state, then a fixed text.
Status sending_failed(PGconn* connection, const std::filesystem::path& disk) {
  log::warn(kStoreTarget, "local store: handing rows over failed: " + connection_error(connection));
  if (PQstatus(connection) == CONNECTION_BAD) return fail(kServerLostText);
  if (!disk.empty()) {
    if (auto trouble = disk_state(disk)) return fail(*trouble);
  }
  return fail("the local store's server did not take the rows");
}

}  // namespace

Status PgConnection::copy_rows(std::string_view data) {
  // libpq takes at most INT_MAX bytes a call.
  constexpr size_t kChunk = 1 << 20;
  // Example: 2.5 MiB of data goes out in three calls of 1 MiB, 1 MiB and 0.5 MiB; empty data sends
  // nothing and succeeds. Any return other than 1 is a failure.
  for (size_t at = 0; at < data.size(); at += kChunk) {
    auto piece = data.substr(at, kChunk);
    if (PQputCopyData(connection_, piece.data(), static_cast<int>(piece.size())) != 1) {
      return sending_failed(connection_, disk_);
    }
  }
  return {};
}

Status PgConnection::copy_end() {
  // A null error message ends the COPY normally; the server then reports whether it accepted the
  // rows.
  if (PQputCopyEnd(connection_, nullptr) != 1) return sending_failed(connection_, disk_);
  // The COPY's own outcome, then nothing more.
  ResultPtr finished(PQgetResult(connection_));
  auto failure = failure_of(connection_, finished.get(), disk_);
  // Every remaining result is drained until libpq returns null, so the connection can take the
  // next command; the failure kept is the first result's.
  while (ResultPtr rest{PQgetResult(connection_)}) {
  }
  if (failure) return fail(*failure);
  return {};
}

void PgConnection::copy_abandon() {
  // The server's answer is the failure asked for; whoever abandons has the reason already.
  if (PQputCopyEnd(connection_, "the rows were not complete") != 1) return;
  while (ResultPtr rest{PQgetResult(connection_)}) {
  }
}

bool PgConnection::is_lost() const {
  return PQstatus(connection_) == CONNECTION_BAD;
}

bool PgConnection::in_transaction() const {
  auto status = PQtransactionStatus(connection_);
  // ACTIVE (a command in progress) counts as inside a transaction; IDLE and UNKNOWN do not.
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

}  // namespace kr::store
