#include "engines/supervisor.hpp"

#include "common/files.hpp"
#include "common/json_record.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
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

std::shared_ptr<Supervisor> Supervisor::load() {
  return std::shared_ptr<Supervisor>(new Supervisor(read_engine_list()));
}

std::vector<EngineConfig> Supervisor::list_engines() const {
  std::lock_guard lock(configs_mutex_);
  return configs_;
}

Result<std::shared_ptr<EngineClient>> Supervisor::client(const std::string& engine_id, App& app) {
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
  std::vector<std::shared_ptr<EngineClient>> replaced;
  std::lock_guard lock(pools_mutex_);
  EnginePool& pool = pools_[engine_id];
  const std::size_t wanted = config->instances && *config->instances > 0
                                 ? static_cast<std::size_t>(*config->instances)
                                 : 1;
  auto start = [&]() -> Result<PoolSlot> {
    auto started = EngineClient::spawn(*config, app);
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

  std::vector<std::size_t> waiting;
  waiting.reserve(pool.slots.size());
  for (const auto& slot : pool.slots) waiting.push_back(slot.waiting->load());
  const std::size_t chosen = choose_process(waiting, pool.next);
  pool.next = chosen + 1;

  // The handle shares the client's ownership through its deleter, which also counts the
  // request off its process when the last copy goes.
  const PoolSlot& slot = pool.slots[chosen];
  slot.waiting->fetch_add(1);
  EngineClient* raw = slot.client.get();
  return std::shared_ptr<EngineClient>(
      raw, [owner = slot.client, count = slot.waiting](EngineClient*) { count->fetch_sub(1); });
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
  std::map<std::string, EnginePool> ended;
  {
    std::lock_guard lock(pools_mutex_);
    ended.swap(pools_);
  }
  for (auto& [id, pool] : ended) {
    for (auto& slot : pool.slots) slot.client->kill();
  }
}

}  // namespace kr
