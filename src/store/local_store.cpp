#include "store/local_store.hpp"

#include <pthread.h>

#include <system_error>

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

// The body of `korvane-store`. An exception escaping it ends the thread: the ready report
// or the reply in hand is then never sent, which its waiter sees, and `failed` tells the
// closing handle.
void run_worker(fs::path app_dir, store::SchemaScripts scripts,
                std::shared_ptr<store::Channel<LocalStore::Job>> jobs, std::promise<Status> ready,
                std::shared_ptr<std::atomic<bool>> failed) {
  pthread_setname_np(pthread_self(), "korvane-store");
  try {
    auto db = store::open_and_migrate(app_dir, scripts);
    if (!db) {
      jobs->close_receiving();
      ready.set_value(std::move(db).take_error());
      return;
    }
    ready.set_value({});
    while (auto job = jobs->receive()) {
      job->reply.set_value((*db)->query(job->sql, job->params));
    }
    if (auto closed = (*db)->close(); !closed) {
      log::warn(kStoreTarget, "local store: closing the cluster reported " + closed.error());
    }
  } catch (...) {
    failed->store(true);
  }
  jobs->close_receiving();
}

}  // namespace

LocalStore::LocalStore(std::thread thread, Worker worker)
    : worker_thread_(std::move(thread)), worker_(std::move(worker)) {}

Result<std::shared_ptr<LocalStore>> LocalStore::open(const fs::path& app_dir,
                                                     const store::SchemaScripts& scripts) {
  warn_about_old_archive(app_dir);
  Worker worker{std::make_shared<store::Channel<Job>>(), std::make_shared<std::atomic<bool>>()};
  std::promise<Status> ready;
  auto reported = ready.get_future();
  std::thread thread;
  try {
    thread =
        std::thread(run_worker, app_dir, scripts, worker.jobs, std::move(ready), worker.failed);
  } catch (const std::system_error& error) {
    return fail(std::string("cannot start the local store's thread: ") + error.what());
  }
  Status outcome;
  try {
    outcome = reported.get();
  } catch (const std::future_error&) {
    outcome = fail("the local store's thread stopped before it reported back");
  }
  if (!outcome) {
    // The worker has released the database before reporting; it ends right away.
    thread.join();
    return std::move(outcome).take_error();
  }
  return std::shared_ptr<LocalStore>(new LocalStore(std::move(thread), std::move(worker)));
}

LocalStore::~LocalStore() {
  worker_.jobs->close_sending();
  if (worker_thread_.joinable()) worker_thread_.join();
  if (worker_.failed->load()) {
    log::error(kStoreTarget, "the local store's thread panicked before it could close");
  }
}

Result<store::Rows> LocalStore::query(std::string_view sql, store::Params params) {
  std::promise<Result<store::Rows>> reply;
  auto answer = reply.get_future();
  // Held until the answer is in, so at most one statement is ever in flight and a second
  // caller waits here rather than queueing behind the first.
  std::lock_guard lock(sender_mutex_);
  if (!worker_.jobs->send(Job{std::string(sql), std::move(params), std::move(reply)})) {
    return fail("the local store has stopped");
  }
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fail("the local store stopped while running a statement");
  }
}

Result<std::optional<nlohmann::json>> LocalStore::json(std::string_view sql, store::Params params) {
  auto rows = query(sql, std::move(params));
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

}  // namespace kr
