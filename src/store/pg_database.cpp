/*
 * Pairs a PgServer with one PgConnection, held as an optional so that a lost connection can be
 * dropped and replaced. Every method that starts a statement or a COPY first calls
 * ensure_connected, forwards to the connection and, on failure, calls recover_if_lost, which acts
 * only when the connection reports itself lost. The methods that continue or end a COPY never
 * reconnect: a COPY cannot resume on a new connection, so they fail with kServerLostText once the
 * connection is gone.
 */
#include "store/pg_database.hpp"

#include "common/log.hpp"
#include "store/migration.hpp"
#include "store/store_errors.hpp"

namespace kr::store {

Result<std::unique_ptr<PgDatabase>> PgDatabase::open(const std::filesystem::path& folder,
                                                     const std::filesystem::path& install_root) {
  auto server = PgServer::start(folder, install_root);
  if (!server) return std::move(server).take_error();
  // The store folder is also the disk folder the connection checks when a failure comes without a
  // SQLSTATE.
  auto connection = PgConnection::connect((*server)->socket_dir(), folder);
  if (!connection) return std::move(connection).take_error();
  return std::make_unique<PgDatabase>(folder, install_root, std::move(*server),
                                      std::move(*connection));
}

Status PgDatabase::ensure_connected() {
  // connection_ is empty only after recover_if_lost dropped it, or after a restart that failed,
  // which the next call therefore tries again.
  if (connection_) return {};
  // The lost server is reaped and its socket folder and lock released before the new start.
  (void)server_->stop();
  auto server = PgServer::start(folder_, install_root_);
  if (!server) return fail(restart_failure_text(server.error()));
  auto connection = PgConnection::connect((*server)->socket_dir(), folder_);
  if (!connection) return fail(restart_failure_text(connection.error()));
  // Members are replaced only after both the start and the connect have succeeded; on failure
  // connection_ stays empty.
  server_ = std::move(*server);
  connection_ = std::move(*connection);
  log::info(kStoreTarget, "local store: the server was restarted and the store reconnected");
  return {};
}

void PgDatabase::recover_if_lost() {
  if (!connection_ || !connection_->is_lost()) return;
  log::warn(kStoreTarget, "local store: the connection to the server was lost; restarting it");
  // The loss is counted even when the restart below fails.
  ++losses_;
  connection_.reset();
  // A failed restart is only logged; the caller gets the failure of the statement that found the
  // loss.
  if (auto back = ensure_connected(); !back) {
    log::error(kStoreTarget, "local store: " + back.error());
  }
}

Status PgDatabase::execute(std::string_view script) {
  if (auto back = ensure_connected(); !back) return back;
  auto done = connection_->execute(script);
  if (!done) recover_if_lost();
  return done;
}

Result<Rows> PgDatabase::query(std::string_view sql, const Params& params) {
  if (auto back = ensure_connected(); !back) return std::move(back).take_error();
  auto rows = connection_->query(sql, params);
  if (!rows) recover_if_lost();
  return rows;
}

Result<Records> PgDatabase::query_records(std::string_view sql, const Params& params,
                                          NullColumns nulls) {
  if (auto back = ensure_connected(); !back) return std::move(back).take_error();
  auto records = connection_->query_records(sql, params, nulls);
  if (!records) recover_if_lost();
  return records;
}

Result<ResultRows> PgDatabase::query_result(std::string_view sql, const Params& params) {
  if (auto back = ensure_connected(); !back) return std::move(back).take_error();
  auto rows = connection_->query_result(sql, params);
  if (!rows) recover_if_lost();
  return rows;
}

Status PgDatabase::copy_begin(std::string_view statement) {
  if (auto back = ensure_connected(); !back) return back;
  auto done = connection_->copy_begin(statement);
  if (!done) recover_if_lost();
  return done;
}

Status PgDatabase::copy_rows(std::string_view data) {
  // No reconnect: the COPY begun on the lost connection cannot continue on a new one.
  if (!connection_) return fail(kServerLostText);
  auto done = connection_->copy_rows(data);
  if (!done) recover_if_lost();
  return done;
}

Status PgDatabase::copy_end() {
  if (!connection_) return fail(kServerLostText);
  auto done = connection_->copy_end();
  if (!done) recover_if_lost();
  return done;
}

void PgDatabase::copy_abandon() {
  if (!connection_) return;
  connection_->copy_abandon();
  // Abandoning can itself end in a lost connection, so recovery is checked after it.
  recover_if_lost();
}

bool PgDatabase::in_transaction() const {
  return connection_ && connection_->in_transaction();
}

Status PgDatabase::close() {
  // The connection is closed before the server is stopped.
  connection_.reset();
  return server_->stop();
}

}  // namespace kr::store
