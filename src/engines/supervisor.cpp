#include "engines/supervisor.hpp"

#include <algorithm>
#include <limits>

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

void Supervisor::took(const std::string& engine_id, std::chrono::milliseconds time) {
  std::lock_guard lock(pools_mutex_);
  auto& slowest = slowest_[engine_id];
  slowest = std::max(slowest, time);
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

  // Replaced clients are let go once the lock is released: their processes end then, unless
  // a request still holds them.
  std::vector<std::shared_ptr<EngineProcess>> replaced;
  const auto limit = silence_limit(engine_id);
  std::lock_guard lock(pools_mutex_);
  EnginePool& pool = pools_[engine_id];
  const std::size_t wanted = config->instances && *config->instances > 0
                                 ? static_cast<std::size_t>(*config->instances)
                                 : 1;
  auto start = [&]() -> Result<PoolSlot> {
    auto started = spawn_(*config, app);
    if (!started) return std::move(started).take_error();
    return PoolSlot{std::move(*started), std::make_shared<std::atomic<std::size_t>>(0)};
  };
  while (pool.slots.size() < wanted) {
    auto slot = start();
    if (!slot) return std::move(slot).take_error();
    pool.slots.push_back(std::move(*slot));
  }
  for (auto& slot : pool.slots) {
    if (!slot.client->is_dead()) continue;
    auto fresh = start();
    if (!fresh) return std::move(fresh).take_error();
    replaced.push_back(std::exchange(slot, std::move(*fresh)).client);
  }

  // A dead process was replaced above, so a key whose process died is chosen afresh; so is
  // one whose process is silent or passed over.
  auto shunned = [&](const PoolSlot& slot) {
    return slot.client.get() == passed_over || slot.client->silent(limit);
  };
  std::optional<std::size_t> keyed;
  if (same_process_as) keyed = pool.keyed.slot_of(*same_process_as, pool.slots);
  if (keyed && shunned(pool.slots[*keyed])) keyed.reset();
  std::size_t chosen;
  if (keyed) {
    chosen = *keyed;
  } else {
    // A shunned process counts as the busiest of all: it takes a request only when all are.
    std::vector<std::size_t> waiting;
    waiting.reserve(pool.slots.size());
    for (const auto& slot : pool.slots) {
      waiting.push_back(shunned(slot) ? std::numeric_limits<std::size_t>::max()
                                      : slot.waiting->load());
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
  return std::shared_ptr<EngineProcess>(
      raw, [owner = slot.client, count = slot.waiting](EngineProcess*) { count->fetch_sub(1); });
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
  for (auto& [id, pool] : ended) {
    for (auto& slot : pool.slots) slot.client->kill();
  }
}

Result<nlohmann::json> Supervisor::request(const std::string& engine_id, App& app,
                                           std::string_view method,
                                           std::optional<nlohmann::json> params,
                                           const std::optional<std::string>& same_process_as) {
  using Clock = EngineProcess::Clock;
  // A process that dies under a request gets it again this many times, so that an answer
  // that kills the engine each time fails at last instead of starting processes for ever.
  constexpr int kMostRestarts = 3;
  const auto began = Clock::now();
  const auto deadline = began + EngineProcess::kAnswerWait;

  // Every send shares the one reply: the first answer from any process is taken.
  auto [first_sender, receiver] = ReplyChannel::open();
  std::optional<ReplyChannel::Sender> unsent(std::move(first_sender));
  struct Sent {
    std::shared_ptr<EngineProcess> process;
    std::uint64_t id;
  };
  std::vector<Sent> sent;
  auto asked = [&] {
    std::vector<const EngineProcess*> processes;
    for (const auto& one : sent) processes.push_back(one.process.get());
    return processes;
  };
  // Whatever ends the request, the processes that have not answered are told it waits no more.
  struct LetGo {
    std::vector<Sent>& sent;
    ~LetGo() {
      for (auto& one : sent) one.process->abandon(one.id);
    }
  } let_go{sent};

  auto send_to_one = [&](const EngineProcess* passed_over) -> Status {
    auto process = client(engine_id, app, same_process_as, passed_over);
    if (!process) return std::move(process).take_error();
    ReplyChannel::Sender sender = unsent ? std::move(*unsent) : receiver.sender();
    unsent.reset();
    auto id = (*process)->send(method, params, std::move(sender));
    if (!id) return std::move(id).take_error();
    sent.push_back({std::move(*process), *id});
    return {};
  };
  if (auto first = send_to_one(nullptr); !first) return std::move(first).take_error();

  int restarts = 0;
  std::optional<Clock::time_point> told_waiting;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    auto reply = receiver.wait_for(std::clamp(left, std::chrono::milliseconds(0), timing_.check));
    if (reply) {
      if (sent.size() == 1) {
        took(engine_id,
             std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began));
      }
      // Weighed first: an error the size of a runaway answer would become a failure text as large.
      if (reply->bytes > answer_limit(method)) {
        return fail("the engine's answer to " + std::string(method) + " is too large (" +
                    std::to_string(reply->bytes) + " bytes; at most " +
                    std::to_string(answer_limit(method)) + ")");
      }
      auto& message = reply->message;
      if (auto error = message.find("error"); error != message.end()) {
        return fail("engine error: " + error->dump());
      }
      if (auto result = message.find("result"); result != message.end()) return std::move(*result);
      return fail("response carried neither result nor error");
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      return fail("engine request " + std::to_string(sent.front().id) +
                  " timed out or channel closed: " + reply.error());
    }

    // Processes that ended let go of the request; when none holds it any more, it goes to a
    // live one (the pool replaces the dead first), unless the program is ending.
    std::optional<std::string> last_end;
    std::erase_if(sent, [&](const Sent& one) {
      if (!one.process->ended()) return false;
      last_end = one.process->ended_failure();
      return true;
    });
    if (sent.empty()) {
      if (ended_ || restarts == kMostRestarts) return fail(*last_end);
      ++restarts;
      if (auto again = send_to_one(nullptr); !again) return std::move(again).take_error();
      continue;
    }

    // The newest process the request went to decides whether it waits on.
    EngineProcess& newest = *sent.back().process;
    if (!newest.silent(silence_limit(engine_id))) {
      told_waiting.reset();
      continue;
    }
    if (newest.sent_only_garbage()) {
      log::warn(log::kCoreTarget, "[" + engine_id +
                                      "] a process sent only messages that answer no request: "
                                      "it is ended and replaced");
      newest.end_requests("the engine sent only messages that answer no request");
      newest.kill();
      continue;
    }
    if (another_answers(engine_id, asked())) {
      log::warn(log::kCoreTarget, "[" + engine_id +
                                      "] a process sent nothing while requests waited on it: a "
                                      "request goes to another");
      newest.passed_over();
      // The page names the engine to the user, who otherwise sees only a slower run.
      app.emit(kEngineSilentEvent, nlohmann::json{{"engineId", engine_id}, {"moved", true}});
      if (auto moved = send_to_one(&newest); !moved) return std::move(moved).take_error();
      told_waiting.reset();
      continue;
    }
    if (!told_waiting || now - *told_waiting >= timing_.retell) {
      told_waiting = now;
      app.emit(
          kEngineSilentEvent,
          nlohmann::json{{"engineId", engine_id},
                         {"moved", false},
                         {"silentSeconds",
                          std::chrono::duration_cast<std::chrono::seconds>(now - began).count()}});
    }
  }
}

}  // namespace kr
