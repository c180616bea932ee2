#include "store/pg_database.hpp"

namespace kr::store {

Result<std::unique_ptr<PgDatabase>> PgDatabase::open(const std::filesystem::path& folder,
                                                     const std::filesystem::path& install_root) {
  auto server = PgServer::start(folder, install_root);
  if (!server) return std::move(server).take_error();
  auto connection = PgConnection::connect((*server)->socket_dir());
  if (!connection) return std::move(connection).take_error();
  return std::make_unique<PgDatabase>(std::move(*server), std::move(*connection));
}

Status PgDatabase::close() {
  connection_.reset();
  return server_->stop();
}

}  // namespace kr::store
