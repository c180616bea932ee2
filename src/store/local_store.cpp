#include "store/local_store.hpp"

#include <pthread.h>

#include <system_error>
#include <utility>

#include "common/log.hpp"
#include "common/strict_json.hpp"
#include "store/migration.hpp"

namespace kr {
namespace {

namespace fs = std::filesystem;
using store::kStoreTarget;

void warn_about_old_archive(const fs::path& app_dir) {
  auto archive = app_dir / "matches.db";
  std::error_code ec;
  auto status = fs::symlink_status(archive, ec);
  if (ec || !fs::exists(status)) return;
  log::warn(kStoreTarget, archive.string() +
                              " is the previous SQLite archive and is no longer read. It has been "
                              "left where it is; matches saved from now on live in the PostgreSQL "
                              "store beside it.");
}

constexpr char kStoppedMidStatement[] = "the local store stopped while running a statement";

// What a JSON-valued statement answered: its first column of its first row.
Result<std::optional<nlohmann::json>> json_of(Result<store::Rows> rows) {
  if (!rows) return std::move(rows).take_error();
  if (rows->empty() || !rows->front().is_object() || rows->front().empty()) {
    return std::optional<nlohmann::json>{};
  }
  // Object keys are kept in key order, so the first entry has the smallest key. A document
  // can be large: it is moved out, not copied.
  auto& value = rows->front().begin().value();
  if (value.is_null()) return std::optional<nlohmann::json>{};
  if (value.is_string()) {
    auto parsed = strict_json::read_value(value.get_ref<std::string&>());
    if (!parsed) return fail("the store returned malformed JSON: " + parsed.error());
    return std::optional<nlohmann::json>{std::move(*parsed)};
  }
  return std::optional<nlohmann::json>{std::move(value)};
}

// A unit of work that met a stopped server (killed, crashed) is run once more on the server
// started again behind it: what it began was rolled back with the lost connection, and every
// store command is written to be run again. Should the second run fail too, its answer says
// why in the program's words.
LocalStore::Answer run_once_more_if_lost(store::PgDatabase& db, const LocalStore::Work& work) {
  auto losses = db.losses();
  auto answer = work(db);
  if (db.losses() == losses) return answer;
  log::info(kStoreTarget, "local store: running the work that met a stopped server once more");
  return work(db);
}

// Every statement still queued when the worker can serve no more is answered, so that no
// caller waits for ever.
void answer_all(store::Channel<LocalStore::Job>& jobs, const std::string& text) {
  for (auto& job : jobs.close_receiving()) job.refused(text);
}

// The body of `korvane-store`. An exception escaping it ends the thread: the statement in
// hand and those queued fail, and `failed` tells the closing handle. Should the open fail,
// the thread stays to answer every statement with that failure until the handle goes.
void run_worker(fs::path app_dir, store::SchemaScripts scripts,
                std::shared_ptr<store::Channel<LocalStore::Job>> jobs,
                LocalStore::OpenReport opened, std::shared_ptr<std::atomic<bool>> failed) {
  pthread_setname_np(pthread_self(), "korvane-store");
  std::optional<LocalStore::Job> current;
  try {
    auto db = store::open_and_migrate(app_dir, scripts);
    if (!db) {
      std::string reason = db.error();
      opened(std::move(db).take_error());
      while ((current = jobs->receive())) std::exchange(current, std::nullopt)->refused(reason);
      return;
    }
    opened({});
    while ((current = jobs->receive())) {
      auto answer = run_once_more_if_lost(**db, current->work);
      // Let go of first, so that an answer that throws is not answered again.
      current.reset();
      answer();
    }
    if (auto closed = (*db)->close(); !closed) {
      log::warn(kStoreTarget, "local store: closing the cluster reported " + closed.error());
    }
  } catch (...) {
    failed->store(true);
    if (current) current->refused(kStoppedMidStatement);
  }
  answer_all(*jobs, kStoppedMidStatement);
}

}  // namespace

LocalStore::LocalStore(std::thread thread, Worker worker)
    : worker_thread_(std::move(thread)), worker_(std::move(worker)) {}

Result<std::shared_ptr<LocalStore>> LocalStore::start(const fs::path& app_dir, OpenReport opened,
                                                      const store::SchemaScripts& scripts) {
  warn_about_old_archive(app_dir);
  Worker worker{std::make_shared<store::Channel<Job>>(), std::make_shared<std::atomic<bool>>()};
  std::thread thread;
  try {
    thread =
        std::thread(run_worker, app_dir, scripts, worker.jobs, std::move(opened), worker.failed);
  } catch (const std::system_error& error) {
    return fail(std::string("cannot start the local store's thread: ") + error.what());
  }
  return std::shared_ptr<LocalStore>(new LocalStore(std::move(thread), std::move(worker)));
}

Result<std::shared_ptr<LocalStore>> LocalStore::open(const fs::path& app_dir,
                                                     const store::SchemaScripts& scripts) {
  auto ready = std::make_shared<std::promise<Status>>();
  auto reported = ready->get_future();
  auto store = start(
      app_dir, [ready](Status outcome) { ready->set_value(std::move(outcome)); }, scripts);
  if (!store) return store;
  Status outcome;
  try {
    outcome = reported.get();
  } catch (const std::future_error&) {
    outcome = fail("the local store's thread stopped before it reported back");
  }
  // A failed worker ends as soon as its handle goes.
  if (!outcome) return std::move(outcome).take_error();
  return store;
}

LocalStore::~LocalStore() {
  worker_.jobs->close_sending();
  if (worker_thread_.joinable()) worker_thread_.join();
  if (worker_.failed->load()) {
    log::error(kStoreTarget, "the local store's thread panicked before it could close");
  }
}

void LocalStore::submit_work(Work work, Refusal refused) {
  // A refused job is handed back with its caller still unanswered.
  auto back = worker_.jobs->send(Job{std::move(work), std::move(refused)});
  if (back) back->refused("the local store has stopped");
}

void LocalStore::submit(std::string_view sql, ParamsMaker params, RowsReply reply) {
  auto answer = std::make_shared<RowsReply>(std::move(reply));
  submit_work(
      [sql = std::string(sql), params = std::move(params), answer](store::PgDatabase& db) {
        auto made = params();
        auto rows = made ? db.query(sql, *made) : Result<store::Rows>(std::move(made).take_error());
        return Answer([answer, rows = std::move(rows)]() mutable { (*answer)(std::move(rows)); });
      },
      [answer](const std::string& reason) { (*answer)(fail(reason)); });
}

void LocalStore::submit_json(std::string_view sql, ParamsMaker params, JsonReply reply) {
  submit(sql, std::move(params),
         [reply = std::move(reply)](Result<store::Rows> rows) { reply(json_of(std::move(rows))); });
}

Result<store::Rows> LocalStore::query(std::string_view sql, store::Params params) {
  auto reply = std::make_shared<std::promise<Result<store::Rows>>>();
  auto answer = reply->get_future();
  // Held until the answer is in, so a second caller that waits queues here rather than
  // behind the first.
  std::lock_guard lock(sender_mutex_);
  submit(
      sql,
      // A copy each time: the statement may run twice (see run_once_more_if_lost).
      [params = std::move(params)]() -> Result<store::Params> { return params; },
      [reply](Result<store::Rows> rows) { reply->set_value(std::move(rows)); });
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fail(kStoppedMidStatement);
  }
}

Result<std::optional<nlohmann::json>> LocalStore::json(std::string_view sql, store::Params params) {
  return json_of(query(sql, std::move(params)));
}

}  // namespace kr
