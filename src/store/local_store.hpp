#pragma once

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "store/channel.hpp"
#include "store/pg_connection.hpp"
#include "store/schema_scripts.hpp"

namespace kr {

// The handle to the store worker, the thread `korvane-store` that opens the database, brings
// its schema up to date and then owns it for the life of the program, running one statement
// at a time for whoever asks. Dropping the handle closes the store.
class LocalStore {
 public:
  // Returns once the worker has opened and migrated the database in the folder `store` of
  // the application data directory, or with the reason it could not.
  static Result<std::shared_ptr<LocalStore>> open(
      const std::filesystem::path& app_dir,
      const store::SchemaScripts& scripts = store::compiled_schema_scripts());

  LocalStore(const LocalStore&) = delete;
  LocalStore& operator=(const LocalStore&) = delete;
  ~LocalStore();

  // Runs one statement with $1, $2, ... bound from `params` and waits for its rows. Callers
  // are served strictly one after another.
  Result<store::Rows> query(std::string_view sql, store::Params params);

  // The one value of a statement that returns a single JSON column: nothing when there is
  // no row, no column or a NULL; a text column is parsed as JSON text.
  Result<std::optional<nlohmann::json>> json(std::string_view sql, store::Params params);

  struct Job {
    std::string sql;
    store::Params params;
    std::promise<Result<store::Rows>> reply;
  };

 private:
  struct Worker {
    std::shared_ptr<store::Channel<Job>> jobs;
    std::shared_ptr<std::atomic<bool>> failed;
  };
  LocalStore(std::thread thread, Worker worker);

  std::thread worker_thread_;
  std::mutex sender_mutex_;
  Worker worker_;
};

}  // namespace kr
