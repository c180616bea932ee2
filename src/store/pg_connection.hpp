#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace kr::store {

// The rows of a statement, each a JSON object keyed by column name.
using Rows = std::vector<nlohmann::json>;
using Params = std::vector<nlohmann::json>;
// The rows of a statement as one JSON list of objects, each with its columns in ascending
// order of their names and its values as PostgreSQL's to_json writes them.
using Records = nlohmann::ordered_json;
// Whether a record holds its NULL columns as nulls, or leaves them out (a reader that takes a
// missing key for null reads the same; a long list is then a good part shorter).
enum class NullColumns { Kept, LeftOut };

// A statement's rows as the server sent them, read field by field as text: what a long reply
// is written from, with no value made of any of it.
class ResultRows {
 public:
  int rows() const;
  int columns() const;
  std::string_view name(int column) const;
  // The column's PostgreSQL type id (see pg_values.hpp).
  unsigned int type(int column) const;
  bool is_null(int row, int column) const;
  std::string_view text(int row, int column) const;

 private:
  friend class PgConnection;
  struct Free {
    void operator()(PGresult* result) const;
  };
  explicit ResultRows(PGresult* result) : result_(result) {}
  std::unique_ptr<PGresult, Free> result_;
};

// One libpq connection to the private server, in UTC and UTF-8. Error texts are the
// server's primary message, followed by its detail when it gives one.
class PgConnection {
 public:
  // `disk`, a folder on the disk that holds the server's files, is looked at when a failure
  // comes with no reason from the server (none: never).
  static Result<PgConnection> connect(const std::filesystem::path& socket_dir,
                                      std::filesystem::path disk = {});

  PgConnection(PgConnection&& other) noexcept;
  PgConnection& operator=(PgConnection&& other) noexcept;
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;
  ~PgConnection();

  // Runs a script of one or more statements; the first failing statement ends it. Without
  // its own transaction control the whole script runs as one transaction.
  Status execute(std::string_view script);

  // Runs one statement with $1, $2, ... bound from `params` (see parameter_text).
  Result<Rows> query(std::string_view sql, const Params& params);

  // The same statement's rows as Records: what a document of many rows is read as, with
  // no value built twice.
  Result<Records> query_records(std::string_view sql, const Params& params,
                                NullColumns nulls = NullColumns::Kept);

  // The same statement's rows as the server sent them.
  Result<ResultRows> query_result(std::string_view sql, const Params& params);

  // A COPY ... FROM STDIN statement whose input, in the text format, is sent as it comes:
  // begun, given its rows in pieces, then ended with the COPY's own outcome, or abandoned (the
  // statement fails, and with it an open transaction).
  Status copy_begin(std::string_view statement);
  Status copy_rows(std::string_view data);
  Status copy_end();
  void copy_abandon();

  // True once the connection to the server is lost (the server or its backend ended).
  bool is_lost() const;

  // Whether a transaction is open, a failed one included.
  bool in_transaction() const;

 private:
  PgConnection(PGconn* connection, std::filesystem::path disk)
      : connection_(connection), disk_(std::move(disk)) {}
  PGconn* connection_;
  std::filesystem::path disk_;
};

}  // namespace kr::store
