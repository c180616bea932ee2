#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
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
#include "store/pg_database.hpp"
#include "store/schema_scripts.hpp"

namespace kr {

// The handle to the store worker, the thread `korvane-store` that opens the database, brings
// its schema up to date and then owns it for the life of the program, running one statement
// at a time, in the order they were handed over. Dropping the handle closes the store.
class LocalStore {
 public:
  // Called once on `korvane-store` when the open has ended: success, or why it failed.
  using OpenReport = std::function<void(Status)>;
  using RowsReply = std::function<void(Result<store::Rows>)>;
  using JsonReply = std::function<void(Result<std::optional<nlohmann::json>>)>;
  // Makes a statement's parameters on `korvane-store`, just before it runs, so a large value
  // is prepared there; a failure is the statement's answer.
  using ParamsMaker = std::function<Result<store::Params>()>;

  // Starts the worker and returns at once, while it opens and migrates the database in the
  // folder `store` of the application data directory. Statements handed over meanwhile wait
  // for the open and then run in order; should the open fail, each of them fails with its
  // text. `opened` hears the outcome.
  static Result<std::shared_ptr<LocalStore>> start(
      const std::filesystem::path& app_dir, OpenReport opened,
      const store::SchemaScripts& scripts = store::compiled_schema_scripts());

  // Returns once the worker has opened and migrated the database, or with the reason it
  // could not.
  static Result<std::shared_ptr<LocalStore>> open(
      const std::filesystem::path& app_dir,
      const store::SchemaScripts& scripts = store::compiled_schema_scripts());

  LocalStore(const LocalStore&) = delete;
  LocalStore& operator=(const LocalStore&) = delete;
  ~LocalStore();

  // Runs one statement with $1, $2, ... bound from `params` and waits for its rows. Callers
  // that wait are served strictly one after another.
  Result<store::Rows> query(std::string_view sql, store::Params params);

  // The one value of a statement that returns a single JSON column: nothing when there is
  // no row, no column or a NULL; a text column is parsed as JSON text.
  Result<std::optional<nlohmann::json>> json(std::string_view sql, store::Params params);

  // The same without waiting: the statement joins the worker's queue and `reply` runs on
  // `korvane-store` with its answer, so the caller's thread is never held.
  void submit(std::string_view sql, ParamsMaker params, RowsReply reply);
  void submit_json(std::string_view sql, ParamsMaker params, JsonReply reply);

  // Work of several statements on `korvane-store`, in turn with the others: `work` runs
  // with the open database and gives back how its caller is answered, which the worker
  // then calls; `refused` answers instead, with the reason, when the store cannot run it
  // or the work ends by throwing.
  using Answer = std::function<void()>;
  using Work = std::function<Answer(store::PgDatabase&)>;
  using Refusal = std::function<void(const std::string&)>;
  void submit_work(Work work, Refusal refused);

  struct Job {
    Work work;
    Refusal refused;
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
