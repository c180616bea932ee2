#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "store/pg_connection.hpp"
#include "store/pg_server.hpp"

namespace kr::store {

// A store database: the private server of a folder and one connection to it. Closing (or
// dropping) it disconnects and stops the server.
class PgDatabase {
 public:
  // Opens the database kept in `folder`, creating it when the folder holds none.
  static Result<std::unique_ptr<PgDatabase>> open(
      const std::filesystem::path& folder,
      const std::filesystem::path& install_root = kServerInstallRoot);

  PgDatabase(std::unique_ptr<PgServer> server, PgConnection connection)
      : server_(std::move(server)), connection_(std::move(connection)) {}

  Status execute(std::string_view script) { return connection_->execute(script); }
  Result<Rows> query(std::string_view sql, const Params& params) {
    return connection_->query(sql, params);
  }

  // Disconnects and stops the server; an error when the server did not end cleanly.
  Status close();

 private:
  std::unique_ptr<PgServer> server_;
  std::optional<PgConnection> connection_;
};

}  // namespace kr::store
