#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "store/pg_connection.hpp"
#include "store/pg_server.hpp"

namespace kr::store {

// A store database: the private server of a folder and one connection to it. Closing (or
// dropping) it disconnects and stops the server. When the connection is lost (the server was
// killed or crashed) the statement that found it fails with its text, and the server is
// started again, with the same checks as at the first start, and connected to, so that the
// next statement runs. `losses` counts the connections lost, so that whoever runs a unit of
// work can tell that it met a stopped server and run it once more.
class PgDatabase {
 public:
  // Opens the database kept in `folder`, creating it when the folder holds none.
  static Result<std::unique_ptr<PgDatabase>> open(
      const std::filesystem::path& folder,
      const std::filesystem::path& install_root = kServerInstallRoot);

  PgDatabase(std::filesystem::path folder, std::filesystem::path install_root,
             std::unique_ptr<PgServer> server, PgConnection connection)
      : folder_(std::move(folder)),
        install_root_(std::move(install_root)),
        server_(std::move(server)),
        connection_(std::move(connection)) {}

  Status execute(std::string_view script);
  Result<Rows> query(std::string_view sql, const Params& params);
  Result<Records> query_records(std::string_view sql, const Params& params,
                                NullColumns nulls = NullColumns::Kept);
  Result<ResultRows> query_result(std::string_view sql, const Params& params);
  // A COPY whose rows are sent as they come (see PgConnection); a connection lost on the way
  // fails the rest of it.
  Status copy_begin(std::string_view statement);
  Status copy_rows(std::string_view data);
  Status copy_end();
  void copy_abandon();

  // How many times the connection was found lost since the database was opened.
  std::uint64_t losses() const { return losses_; }

  // Whether a transaction is open on the connection (one that failed included).
  bool in_transaction() const;

  // Disconnects and stops the server; an error when the server did not end cleanly.
  Status close();

 private:
  // Connected again after a loss; when the server cannot be restarted, the reason.
  Status ensure_connected();
  // Called after a failed statement: restarts the server when the connection was lost.
  void recover_if_lost();

  std::filesystem::path folder_;
  std::filesystem::path install_root_;
  std::unique_ptr<PgServer> server_;
  std::optional<PgConnection> connection_;
  std::uint64_t losses_ = 0;
};

}  // namespace kr::store
