#include "store/pg_connection.hpp"

#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>

#include "common/text.hpp"
#include "store/pg_server.hpp"
#include "store/pg_values.hpp"

namespace kr::store {
namespace {

struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

std::string connection_error(PGconn* connection) {
  auto text = trimmed(PQerrorMessage(connection));
  return text.empty() ? "the connection to the server failed" : text;
}

// The outcome of a statement: nothing when it succeeded, else its error text.
std::optional<std::string> failure_of(PGconn* connection, const PGresult* result) {
  if (!result) return connection_error(connection);
  auto status = PQresultStatus(result);
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return std::nullopt;
  const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  if (!primary) {
    auto text = trimmed(PQresultErrorMessage(result));
    return text.empty() ? connection_error(connection) : text;
  }
  std::string text = primary;
  if (const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL)) {
    text += ". " + std::string(detail);
  }
  return text;
}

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

}  // namespace

Result<PgConnection> PgConnection::connect(const std::filesystem::path& socket_dir) {
  std::string host = socket_dir.string();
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
    PQfinish(connection);
    return fail(error);
  }
  return PgConnection(connection);
}

PgConnection::PgConnection(PgConnection&& other) noexcept : connection_(other.connection_) {
  other.connection_ = nullptr;
}

PgConnection& PgConnection::operator=(PgConnection&& other) noexcept {
  if (this != &other) {
    if (connection_) PQfinish(connection_);
    connection_ = other.connection_;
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
  if (auto failure = failure_of(connection_, last.get())) return fail(*failure);
  return {};
}

Result<Rows> PgConnection::query(std::string_view sql, const Params& params) {
  std::string text(sql);
  // A text parameter (a whole match document among them) is handed to libpq where it lies;
  // only the others are turned into text here. `texts` is never reallocated, so the
  // pointers into it hold.
  std::vector<std::string> texts;
  texts.reserve(params.size());
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& param : params) {
    if (param.is_string()) {
      values.push_back(param.get_ref<const std::string&>().c_str());
    } else if (auto text = parameter_text(param)) {
      values.push_back(texts.emplace_back(std::move(*text)).c_str());
    } else {
      values.push_back(nullptr);
    }
  }
  ResultPtr result(PQexecParams(connection_, text.c_str(), static_cast<int>(values.size()), nullptr,
                                values.data(), nullptr, nullptr, 0));
  if (auto failure = failure_of(connection_, result.get())) return fail(*failure);
  return rows_of(result.get());
}

bool PgConnection::is_lost() const {
  return PQstatus(connection_) == CONNECTION_BAD;
}

}  // namespace kr::store
