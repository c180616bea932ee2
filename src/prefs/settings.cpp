#include "prefs/settings.hpp"

#include <algorithm>
#include <mutex>

#include "common/directories.hpp"
#include "common/files.hpp"
#include "common/json_record.hpp"
#include "common/log.hpp"
#include "common/strict_json.hpp"
#include "common/text.hpp"

namespace kr {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

const strict_json::Record<AppSettings>& settings_record() {
  using strict_json::optional;
  using S = AppSettings;
  static const strict_json::Record<S> record(
      "AppSettings",
      {optional("use_dev_engine_file", &S::use_dev_engine_file),
       optional("engines_dir", &S::engines_dir), optional("sound_enabled", &S::sound_enabled),
       optional("muted_sounds", &S::muted_sounds), optional("ui_scale", &S::ui_scale),
       optional("dice_style", &S::dice_style), optional("show_move_arrows", &S::show_move_arrows),
       optional("home_direction", &S::home_direction), optional("bindings", &S::bindings)});
  return record;
}

// A real settings file is a few kilobytes; reading and rewriting a huge one on every
// preference change would stall the window, so one this large counts as unreadable.
constexpr std::size_t kMaxSettingsBytes = 4 * 1024 * 1024;

// What a read found: the preferences, and whether a file was there that could not be used.
struct Loaded {
  AppSettings settings;
  bool unusable_file = false;
};

Loaded load(const fs::path& file) {
  if (!regular_file_exists(file)) return {};
  std::string shown = utf8_lossy(file.string());
  auto text = read_utf8_file(file, kMaxSettingsBytes);
  if (!text) {
    log::error(log::kCoreTarget, "settings: cannot read " + shown + ": " + text.error());
    return {AppSettings{}, true};
  }
  auto settings = parse_settings(*text);
  if (!settings) {
    log::error(log::kCoreTarget, "settings: " + shown + " is invalid: " + settings.error());
    return {AppSettings{}, true};
  }
  return {*settings, false};
}

// Every read-change-write of the file, from any thread, happens under this lock.
std::mutex& settings_lock() {
  static std::mutex lock;
  return lock;
}

// A hand edit with a typo is not lost when the next change writes the file: it is kept beside.
Status keep_unusable(const fs::path& file) {
  auto kept = set_aside_unreadable(file);
  if (!kept) return std::move(kept).take_error();
  log::warn(log::kCoreTarget, "settings: kept the unreadable " + utf8_lossy(file.string()) +
                                  " as " + utf8_lossy(kept->string()));
  return {};
}

}  // namespace

void to_json(ordered_json& out, const AppSettings& settings) {
  out = settings_record().write(settings);
}

float bounded_ui_scale(float scale) {
  return std::clamp(scale, 0.8f, 2.0f);
}

Result<AppSettings> parse_settings(std::string_view text) {
  auto value = strict_json::read(text, settings_record().shape());
  if (!value) return std::move(value).take_error();
  AppSettings settings = settings_record().read(*value);
  // A hand-edited size the commands would never store is read as the nearest one they would.
  settings.ui_scale = bounded_ui_scale(settings.ui_scale);
  return settings;
}

Result<std::string> settings_text(const AppSettings& settings) {
  auto text = strict_json::pretty(ordered_json(settings));
  if (!text) return fail("cannot serialise settings: " + text.error());
  return text;
}

AppSettings read_settings() {
  auto dir = app_dir();
  if (!dir) {
    log::error(log::kCoreTarget, "settings: " + dir.error());
    return {};
  }
  return load(*dir / "settings.json").settings;
}

Result<AppSettings> update_settings(const std::function<void(AppSettings&)>& change) {
  std::lock_guard hold(settings_lock());
  auto dir = app_dir();
  if (!dir) return std::move(dir).take_error();
  fs::path file = *dir / "settings.json";
  Loaded loaded = load(file);
  change(loaded.settings);
  auto text = settings_text(loaded.settings);
  if (!text) return std::move(text).take_error();
  if (loaded.unusable_file) {
    if (auto kept = keep_unusable(file); !kept) return std::move(kept).take_error();
  }
  if (auto written = replace_file(file, *text); !written) {
    return fail("cannot write " + utf8_lossy(file.string()) + ": " + written.error());
  }
  return std::move(loaded.settings);
}

}  // namespace kr
