#include "engines/supervisor.hpp"

#include <algorithm>
#include <limits>
#include <thread>

#include "common/files.hpp"
#include "common/json_record.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "engines/engine_client.hpp"
#include "engines/engine_manifest.hpp"
#include "engines/engines_location.hpp"
#include "engines/installed_index.hpp"
#include "prefs/settings.hpp"

namespace kr {
namespace fs = std::filesystem;
namespace {

using nlohmann::ordered_json;

constexpr char kDevFileName[] = "engines.local.json";

// The whole of the developer's engine file.
struct EnginesFile {
  std::vector<EngineConfig> engines;
};

const strict_json::Record<EnginesFile>& engines_file_record() {
  using strict_json::ListOfRecords;
  using strict_json::required;
  static const strict_json::Record<EnginesFile> record(
      "EnginesFile",
      {required<ListOfRecords<engine_config_record>>("engines", &EnginesFile::engines)});
  return record;
}

void log_catalog(const std::string& problem) {
  log::error(log::kCoreTarget, "engine catalog: " + problem);
}

std::vector<EngineConfig> read_installed_list() {
  auto folder = installed_engines_dir();
  if (!folder) {
    log_catalog(folder.error());
    return {};
  }
  // A damaged index runs no engine (each is listed as not usable until it is repaired).
  auto index = read_installed_index(*folder);
  if (!index) {
    log_catalog(index.error());
    return {};
  }
  std::vector<EngineConfig> configs;
  for (const auto& ref : index->engines) {
    auto engine = inspect_installed_engine(*folder, ref);
    if (!engine.usable) continue;
    fs::path version_dir = *folder / engine.id / engine.version;
    auto manifest = read_engine_manifest(version_dir / "engine.json");
    if (!manifest) {
      log::error(log::kCoreTarget,
                 "engine " + engine.id + " " + engine.version + ": " + manifest.error());
      continue;
    }
    std::optional<std::uint64_t> instances;
    if (manifest->instances) instances = *manifest->instances;
    configs.push_back(EngineConfig{manifest->id, manifest->name,
                                   (version_dir / manifest->command).string(), manifest->args,
                                   version_dir.string(), instances});
  }
  return configs;
}

}  // namespace

std::optional<fs::path> dev_engine_file() {
  std::error_code error;
  fs::path here = fs::current_path(error);
  if (error) return std::nullopt;
  for (const fs::path& folder : {here, here.parent_path()}) {
    fs::path candidate = folder / kDevFileName;
    if (regular_file_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

Result<std::vector<EngineConfig>> read_dev_engine_file(const fs::path& file) {
  auto document = strict_json::read_file(file, engines_file_record().shape());
  if (!document) return std::move(document).take_error();
  const fs::path folder = file.parent_path();
  auto from_folder = [&folder](const std::string& path) {
    return fs::path(path).is_relative() ? (folder / path).string() : path;
  };
  auto configs = engines_file_record().read(*document).engines;
  for (auto& config : configs) {
    if (config.command.find('/') != std::string::npos) config.command = from_folder(config.command);
    if (config.working_dir) config.working_dir = from_folder(*config.working_dir);
  }
  return configs;
}

std::vector<EngineConfig> read_engine_list() {
  bool use_dev_file = read_settings().use_dev_engine_file;
  if (auto file = dev_engine_file(); file && use_dev_file) {
    auto configs = read_dev_engine_file(*file);
    if (configs) return std::move(*configs);
    log_catalog(configs.error());
  }
  return read_installed_list();
}

void to_json(ordered_json& out, const EngineSource& source) {
  out = ordered_json::object();
  out["devFilePresent"] = source.dev_file_present;
  out["useDevFile"] = source.use_dev_file;
  out["active"] = source.active;
}

EngineSource engine_source() {
  EngineSource source;
  source.dev_file_present = dev_engine_file().has_value();
  source.use_dev_file = read_settings().use_dev_engine_file;
  source.active = source.dev_file_present && source.use_dev_file ? "dev" : "installed";
  return source;
}

std::size_t choose_process(const std::vector<std::size_t>& waiting, std::size_t cursor) {
  const std::size_t size = waiting.size();
  std::size_t chosen = cursor % size;
  for (std::size_t step = 1; step < size && waiting[chosen] > 0; ++step) {
    std::size_t candidate = (cursor + step) % size;
    if (waiting[candidate] < waiting[chosen]) chosen = candidate;
  }
  return chosen;
}

std::size_t answer_limit(std::string_view method) {
  constexpr std::size_t kKiB = 1024;
  if (method == "evaluatePosition" || method == "evaluateCube") return 64 * kKiB;
  if (method == "describe") return 256 * kKiB;
  return 2048 * kKiB;
}

std::shared_ptr<Supervisor> Supervisor::load(RequestTiming timing, Spawn spawn) {
  if (!spawn) {
    spawn = [](const EngineConfig& config, App& app) -> Result<std::shared_ptr<EngineProcess>> {
      auto started = EngineClient::spawn(config, app);
      if (!started) return std::move(started).take_error();
      return std::shared_ptr<EngineProcess>(std::move(*started));
    };
  }
  return std::shared_ptr<Supervisor>(new Supervisor(read_engine_list(), timing, std::move(spawn)));
}

std::chrono::milliseconds Supervisor::silence_limit(const std::string& engine_id) {
  std::lock_guard lock(pools_mutex_);
  auto slowest = slowest_.find(engine_id);
  auto derived = slowest == slowest_.end() ? std::chrono::milliseconds(0) : 4 * slowest->second;
  return std::clamp(derived, timing_.silence_floor,
                    std::chrono::milliseconds(EngineProcess::kAnswerWait));
}

void Supervisor::answered(const std::string& engine_id,
                          std::optional<std::chrono::milliseconds> time) {
  std::lock_guard lock(pools_mutex_);
  if (time) {
    auto& slowest = slowest_[engine_id];
    slowest = std::max(slowest, *time);
  }
  if (auto pool = pools_.find(engine_id); pool != pools_.end()) {
    pool->second.troubles.deaths_in_a_row = 0;
    pool->second.troubles.strays_in_a_row = 0;
  }
}

std::string Supervisor::engine_name(const std::string& engine_id) const {
  std::lock_guard lock(configs_mutex_);
  for (const auto& entry : configs_) {
    if (entry.id == engine_id) return entry.name;
  }
  return engine_id;
}

void Supervisor::tell_failing(App& app, const std::string& engine_id, const std::string& text) {
  log::warn(log::kCoreTarget, "[" + engine_id + "] " + text);
  app.emit(kEngineSilentEvent, nlohmann::json{{"engineId", engine_id}, {"failing", text}});
}

std::optional<std::pair<std::string, bool>> Supervisor::strayed(const std::string& engine_id,
                                                                const EngineProcess& process) {
  std::string text = engine_name(engine_id) + " answers requests it was not asked (" +
                     process.last_garbage() + "): its turns cannot be graded.";
  std::lock_guard lock(pools_mutex_);
  auto pool = pools_.find(engine_id);
  if (pool == pools_.end()) return std::nullopt;
  // Every request waiting on the process finds it so; it counts once.
  auto slot = std::find_if(pool->second.slots.begin(), pool->second.slots.end(),
                           [&](const PoolSlot& one) { return one.client.get() == &process; });
  if (slot == pool->second.slots.end() || slot->stray_counted) return std::nullopt;
  slot->stray_counted = true;
  Troubles& troubles = pool->second.troubles;
  if (++troubles.strays_in_a_row >= kStraysToFail && !troubles.failing) troubles.failing = text;
  return std::pair{std::move(text), troubles.failing.has_value()};
}

std::optional<std::string> Supervisor::failing(const std::string& engine_id) {
  std::lock_guard lock(pools_mutex_);
  auto pool = pools_.find(engine_id);
  if (pool == pools_.end()) return std::nullopt;
  return pool->second.troubles.failing;
}

bool Supervisor::another_answers(const std::string& engine_id,
                                 const std::vector<const EngineProcess*>& asked) {
  const auto limit = silence_limit(engine_id);
  std::lock_guard lock(pools_mutex_);
  auto pool = pools_.find(engine_id);
  if (pool == pools_.end()) return false;
  for (const auto& slot : pool->second.slots) {
    if (std::find(asked.begin(), asked.end(), slot.client.get()) != asked.end()) continue;
    if (!slot.client->is_dead() && !slot.client->silent(limit)) return true;
  }
  return false;
}

std::vector<EngineConfig> Supervisor::list_engines() const {
  std::lock_guard lock(configs_mutex_);
  return configs_;
}

std::optional<std::size_t> Supervisor::KeyedProcesses::slot_of(
    const std::string& key, const std::vector<PoolSlot>& slots) const {
  auto found = process_of.find(key);
  if (found == process_of.end()) return std::nullopt;
  auto client = found->second.lock();
  for (std::size_t at = 0; client && at < slots.size(); ++at) {
    if (slots[at].client == client) return at;
  }
  return std::nullopt;
}

void Supervisor::KeyedProcesses::remember(const std::string& key,
                                          const std::shared_ptr<EngineProcess>& client) {
  auto [entry, added] = process_of.insert_or_assign(key, client);
  if (!added) return;
  oldest_first.push_back(key);
  if (oldest_first.size() > kKept) {
    process_of.erase(oldest_first.front());
    oldest_first.pop_front();
  }
}

Result<std::shared_ptr<EngineProcess>> Supervisor::client(
    const std::string& engine_id, App& app, const std::optional<std::string>& same_process_as,
    const EngineProcess* passed_over) {
  std::optional<EngineConfig> config;
  {
    std::lock_guard lock(configs_mutex_);
    for (const auto& entry : configs_) {
      if (entry.id == engine_id) {
        config = entry;
        break;
      }
    }
  }
  if (!config) return fail("unknown engine " + quoted_text(engine_id));
  for (;;) {
    if (ended_) return fail("the program is closing");
    auto choice = choose(*config, app, same_process_as, passed_over);
    if (!choice) return std::move(choice).take_error();
    if (choice->failing_told) tell_failing(app, engine_id, *choice->failing_told);
    if (choice->process) return std::move(choice->process);
    // Every process has died and waits out its pause; looked at often, so that the program's
    // close is not held up.
    std::this_thread::sleep_for(std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               choice->ask_again - EngineProcess::Clock::now()),
                                           std::chrono::milliseconds(1), timing_.check));
  }
}

void Supervisor::count_death(const EngineConfig& config, EnginePool& pool, PoolSlot& slot,
                             std::optional<std::string>& failing_told) {
  slot.death_counted = true;
  Troubles& troubles = pool.troubles;
  if (troubles.failing) return;
  if (++troubles.deaths_in_a_row >= kDeathsToFail) {
    const std::string words = slot.client->last_words();
    troubles.failing = config.name + " stopped " + std::to_string(kDeathsToFail) +
                       " times in a row" + (words.empty() ? "." : ": " + words);
    failing_told = troubles.failing;
    return;
  }
  // A process that dies now and then is replaced at once; one death after another, with a
  // pause that doubles each time.
  if (troubles.deaths_in_a_row == 1) return;
  auto pause = timing_.restart_pause * (1 << (troubles.deaths_in_a_row - 2));
  troubles.start_not_before =
      EngineProcess::Clock::now() + std::min(pause, timing_.restart_pause_most);
}

Result<Supervisor::Choice> Supervisor::choose(const EngineConfig& config, App& app,
                                              const std::optional<std::string>& same_process_as,
                                              const EngineProcess* passed_over) {
  // Replaced clients are let go once the lock is released: their processes end then, unless
  // a request still holds them.
  std::vector<std::shared_ptr<EngineProcess>> replaced;
  const auto limit = silence_limit(config.id);
  std::lock_guard lock(pools_mutex_);
  EnginePool& pool = pools_[config.id];
  Choice choice;
  const std::size_t wanted =
      config.instances && *config.instances > 0 ? static_cast<std::size_t>(*config.instances) : 1;
  auto start = [&]() -> Result<PoolSlot> {
    auto started = spawn_(config, app);
    if (!started) return std::move(started).take_error();
    return PoolSlot{std::move(*started), std::make_shared<std::atomic<std::size_t>>(0)};
  };
  if (pool.troubles.failing) return fail(*pool.troubles.failing);
  while (pool.slots.size() < wanted) {
    auto slot = start();
    if (!slot) return std::move(slot).take_error();
    pool.slots.push_back(std::move(*slot));
  }
  // A process that died is replaced once its pause is over; until then it takes nothing.
  std::vector<bool> dead(pool.slots.size(), false);
  for (std::size_t at = 0; at < pool.slots.size(); ++at) {
    PoolSlot& slot = pool.slots[at];
    if (!slot.client->is_dead()) continue;
    if (!slot.death_counted) count_death(config, pool, slot, choice.failing_told);
    if (pool.troubles.failing) {
      if (choice.failing_told) return choice;  // told first, then failed by the next look
      return fail(*pool.troubles.failing);
    }
    if (EngineProcess::Clock::now() < pool.troubles.start_not_before) {
      dead[at] = true;
      continue;
    }
    auto fresh = start();
    if (!fresh) return std::move(fresh).take_error();
    replaced.push_back(std::exchange(slot, std::move(*fresh)).client);
  }
  if (std::all_of(dead.begin(), dead.end(), [](bool one) { return one; })) {
    choice.ask_again = pool.troubles.start_not_before;
    return choice;
  }

  // A dead process was replaced above, so a key whose process died is chosen afresh; so is
  // one whose process is silent or passed over.
  auto shunned = [&](std::size_t at) {
    return dead[at] || pool.slots[at].client.get() == passed_over ||
           pool.slots[at].client->silent(limit);
  };
  std::optional<std::size_t> keyed;
  if (same_process_as) keyed = pool.keyed.slot_of(*same_process_as, pool.slots);
  if (keyed && shunned(*keyed)) keyed.reset();
  std::size_t chosen;
  if (keyed) {
    chosen = *keyed;
  } else {
    // A shunned process counts as the busiest of all: it takes a request only when all are;
    // one that waits to be replaced, never.
    constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> waiting;
    waiting.reserve(pool.slots.size());
    for (std::size_t at = 0; at < pool.slots.size(); ++at) {
      waiting.push_back(dead[at]      ? kMost
                        : shunned(at) ? kMost - 1
                                      : pool.slots[at].waiting->load());
    }
    chosen = choose_process(waiting, pool.next);
    pool.next = chosen + 1;
  }
  if (same_process_as) pool.keyed.remember(*same_process_as, pool.slots[chosen].client);

  // The handle shares the client's ownership through its deleter, which also counts the
  // request off its process when the last copy goes.
  const PoolSlot& slot = pool.slots[chosen];
  slot.waiting->fetch_add(1);
  EngineProcess* raw = slot.client.get();
  choice.process = std::shared_ptr<EngineProcess>(
      raw, [owner = slot.client, count = slot.waiting](EngineProcess*) { count->fetch_sub(1); });
  return choice;
}

void Supervisor::reload() {
  auto configs = read_engine_list();
  {
    std::lock_guard lock(configs_mutex_);
    configs_ = std::move(configs);
  }
  std::map<std::string, EnginePool> ended;
  {
    std::lock_guard lock(pools_mutex_);
    ended.swap(pools_);
  }
}

void Supervisor::end_processes() {
  ended_ = true;
  std::map<std::string, EnginePool> ended;
  {
    std::lock_guard lock(pools_mutex_);
    ended.swap(pools_);
  }
  // Every process is asked to end at once, and each is given the same grace: the close waits
  // for the slowest alone.
  std::vector<std::thread> ending;
  for (auto& [id, pool] : ended) {
    for (auto& slot : pool.slots) ending.emplace_back([client = slot.client] { client->kill(); });
  }
  for (auto& one : ending) one.join();
}

// One request's life: the process chosen and the request sent (`send`), the wait for an answer
// (`wait`) and what it comes to (`take`); a request whose processes all ended is sent again or
// given up (`after_ends`); a silent process is ended, passed over for another, or waited on
// with the page told (`after_silence`).
class Supervisor::Asking {
 public:
  using Clock = EngineProcess::Clock;
  using Outcome = std::optional<Result<nlohmann::json>>;

  Asking(Supervisor& supervisor, const std::string& engine_id, App& app, std::string_view method,
         std::optional<nlohmann::json> params, const std::optional<std::string>& same_process_as)
      : supervisor_(supervisor),
        engine_id_(engine_id),
        app_(app),
        method_(method),
        params_(std::move(params)),
        key_(same_process_as),
        began_(Clock::now()),
        deadline_(began_ + EngineProcess::kAnswerWait) {
    auto [sender, receiver] = ReplyChannel::open();
    unsent_.emplace(std::move(sender));
    receiver_.emplace(std::move(receiver));
  }

  // Whatever ends the request, the processes that have not answered are told it waits no more.
  ~Asking() {
    for (auto& one : sent_) one.process->abandon(one.id);
  }

  Result<nlohmann::json> run() {
    if (auto first = send(nullptr); !first) return std::move(first).take_error();
    for (;;) {
      if (auto outcome = wait()) return std::move(*outcome);
      if (auto outcome = after_ends()) return std::move(*outcome);
      if (sent_.empty()) continue;  // sent again
      if (auto outcome = after_silence()) return std::move(*outcome);
    }
  }

 private:
  // A process a send went to, and the id the request has there.
  struct Sent {
    std::shared_ptr<EngineProcess> process;
    std::uint64_t id;
  };

  // Chooses a process (another than `passed_over`, while one answers) and sends the request
  // to it, sharing the one reply channel with the earlier sends.
  Status send(const EngineProcess* passed_over) {
    auto process = supervisor_.client(engine_id_, app_, key_, passed_over);
    if (!process) return std::move(process).take_error();
    ReplyChannel::Sender sender = unsent_ ? std::move(*unsent_) : receiver_->sender();
    unsent_.reset();
    auto id = (*process)->send(method_, params_, std::move(sender));
    if (!id) return std::move(id).take_error();
    sent_.push_back({std::move(*process), *id});
    return {};
  }

  // Waits for the answer until the next look: what the request comes to, once it comes to
  // something.
  Outcome wait() {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    auto reply = receiver_->wait_for(
        std::clamp(left, std::chrono::milliseconds(0), supervisor_.timing_.check));
    if (reply) return take(std::move(*reply));
    if (Clock::now() >= deadline_) {
      return fail("engine request " + std::to_string(sent_.front().id) +
                  " timed out or channel closed: " + reply.error());
    }
    return std::nullopt;
  }

  Result<nlohmann::json> take(ReplyChannel::Reply reply) {
    std::optional<std::chrono::milliseconds> took;
    if (sent_.size() == 1) {
      took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began_);
    }
    supervisor_.answered(engine_id_, took);
    // Weighed first: an error the size of a runaway answer would become a failure text as large.
    if (reply.bytes > answer_limit(method_)) {
      return fail("the engine's answer to " + method_ + " is too large (" +
                  std::to_string(reply.bytes) + " bytes; at most " +
                  std::to_string(answer_limit(method_)) + ")");
    }
    auto& message = reply.message;
    if (auto error = message.find("error"); error != message.end()) {
      return fail("engine error: " + error->dump());
    }
    if (auto result = message.find("result"); result != message.end()) return std::move(*result);
    return fail("response carried neither result nor error");
  }

  // Processes that ended let go of the request; when none holds it any more, it goes to a
  // live one (the pool replaces the dead first), a few times at most, unless the program is
  // ending or the engine is failing.
  Outcome after_ends() {
    // A process that dies under a request gets it again this many times, so that an answer
    // that kills the engine each time fails at last instead of starting processes for ever.
    constexpr int kMostRestarts = 3;
    std::optional<std::string> last_end;
    std::erase_if(sent_, [&](const Sent& one) {
      if (!one.process->ended()) return false;
      last_end = one.process->ended_failure();
      return true;
    });
    if (!sent_.empty()) return std::nullopt;
    if (auto failing = supervisor_.failing(engine_id_)) return fail(*failing);
    if (supervisor_.ended_ || restarts_ == kMostRestarts) return fail(*last_end);
    ++restarts_;
    if (auto again = send(nullptr); !again) return std::move(again).take_error();
    return std::nullopt;
  }

  // The newest process the request went to decides whether it waits on.
  Outcome after_silence() {
    EngineProcess& newest = *sent_.back().process;
    if (!newest.silent(supervisor_.silence_limit(engine_id_))) {
      told_waiting_.reset();
      return std::nullopt;
    }
    if (newest.sent_only_garbage()) {
      // Ended by the first request to find it so; the others find it ended at their next look.
      if (auto strayed = supervisor_.strayed(engine_id_, newest)) {
        auto& [text, failing] = *strayed;
        supervisor_.tell_failing(app_, engine_id_, text);
        newest.end_requests(failing ? text
                                    : "the engine sent only messages that answer no request");
        newest.kill();
      }
      return std::nullopt;
    }
    if (supervisor_.another_answers(engine_id_, asked())) {
      log::warn(log::kCoreTarget, "[" + engine_id_ +
                                      "] a process sent nothing while requests waited on it: a "
                                      "request goes to another");
      newest.passed_over();
      // The page names the engine to the user, who otherwise sees only a slower run.
      app_.emit(kEngineSilentEvent, nlohmann::json{{"engineId", engine_id_}, {"moved", true}});
      told_waiting_.reset();
      if (auto moved = send(&newest); !moved) return std::move(moved).take_error();
      return std::nullopt;
    }
    const auto now = Clock::now();
    if (!told_waiting_ || now - *told_waiting_ >= supervisor_.timing_.retell) {
      told_waiting_ = now;
      // How long the process has done nothing, the same for every request that waits on it,
      // so the time the page shows only grows.
      app_.emit(
          kEngineSilentEvent,
          nlohmann::json{
              {"engineId", engine_id_},
              {"moved", false},
              {"silentSeconds",
               std::chrono::duration_cast<std::chrono::seconds>(newest.quiet_for()).count()}});
    }
    return std::nullopt;
  }

  std::vector<const EngineProcess*> asked() const {
    std::vector<const EngineProcess*> processes;
    for (const auto& one : sent_) processes.push_back(one.process.get());
    return processes;
  }

  Supervisor& supervisor_;
  const std::string& engine_id_;
  App& app_;
  const std::string method_;
  const std::optional<nlohmann::json> params_;
  const std::optional<std::string>& key_;
  const Clock::time_point began_;
  const Clock::time_point deadline_;
  // Every send shares the one reply: the first answer from any process is taken.
  std::optional<ReplyChannel::Sender> unsent_;
  std::optional<ReplyChannel::Receiver> receiver_;
  std::vector<Sent> sent_;
  int restarts_ = 0;
  std::optional<Clock::time_point> told_waiting_;
};

Result<nlohmann::json> Supervisor::request(const std::string& engine_id, App& app,
                                           std::string_view method,
                                           std::optional<nlohmann::json> params,
                                           const std::optional<std::string>& same_process_as) {
  return Asking(*this, engine_id, app, method, std::move(params), same_process_as).run();
}

}  // namespace kr
