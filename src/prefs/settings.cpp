#include "prefs/settings.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/directories.hpp"
#include "common/files.hpp"
#include "common/log.hpp"
#include "common/strict_json.hpp"
#include "common/text.hpp"

namespace kr {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

const strict_json::Shape& settings_shape() {
  using strict_json::optional;
  using strict_json::Shape;
  static const Shape shape =
      Shape::record("AppSettings",
                    {optional("use_dev_engine_file", Shape::boolean(), true),
                     optional("engines_dir", Shape::or_null(Shape::text()), nullptr),
                     optional("sound_enabled", Shape::boolean(), true),
                     optional("muted_sounds", Shape::list_of(Shape::text()), ordered_json::array()),
                     optional("ui_scale", Shape::float32(), strict_json::float32_value(1.0f)),
                     optional("dice_style", Shape::text(), kDefaultDiceStyle),
                     optional("show_move_arrows", Shape::boolean(), true),
                     optional("home_direction", Shape::text(), kDefaultHomeDirection),
                     optional("bindings", Shape::any(), nullptr)});
  return shape;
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

// How many unreadable files are kept beside the settings before the next one is refused.
constexpr unsigned kMaxKeptFiles = 1000;

// Every read-change-write of the file, from any thread, happens under this lock.
std::mutex& settings_lock() {
  static std::mutex lock;
  return lock;
}

// Moves a file that could not be read out of the way before it is written over, so that a
// hand edit with a typo is not lost: to `settings.json.invalid`, or, when an earlier one is
// kept there already, to the first free `settings.json.invalid.N`.
Status keep_unusable(const fs::path& file) {
  fs::path kept = file;
  kept += ".invalid";
  for (unsigned n = 1;
       ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) != 0; ++n) {
    if (errno != EEXIST || n > kMaxKeptFiles) {
      return fail("cannot keep " + utf8_lossy(file.string()) + " as " + utf8_lossy(kept.string()) +
                  ": " + std::strerror(errno));
    }
    kept = file;
    kept += ".invalid." + std::to_string(n);
  }
  log::warn(log::kCoreTarget, "settings: kept the unreadable " + utf8_lossy(file.string()) +
                                  " as " + utf8_lossy(kept.string()));
  return {};
}

}  // namespace

void to_json(ordered_json& out, const AppSettings& s) {
  out = ordered_json{
      {"use_dev_engine_file", s.use_dev_engine_file},
      {"engines_dir", s.engines_dir ? ordered_json(*s.engines_dir) : ordered_json(nullptr)},
      {"sound_enabled", s.sound_enabled},
      {"muted_sounds", s.muted_sounds},
      {"ui_scale", strict_json::float32_value(s.ui_scale)},
      {"dice_style", s.dice_style},
      {"show_move_arrows", s.show_move_arrows},
      {"home_direction", s.home_direction},
      {"bindings", s.bindings},
  };
}

Result<AppSettings> parse_settings(std::string_view text) {
  auto value = strict_json::read(text, settings_shape());
  if (!value) return std::move(value).take_error();
  const ordered_json& v = *value;
  AppSettings s;
  s.use_dev_engine_file = v["use_dev_engine_file"].get<bool>();
  if (!v["engines_dir"].is_null()) s.engines_dir = v["engines_dir"].get<std::string>();
  s.sound_enabled = v["sound_enabled"].get<bool>();
  s.muted_sounds = v["muted_sounds"].get<std::vector<std::string>>();
  s.ui_scale = static_cast<float>(v["ui_scale"].get<double>());
  s.dice_style = v["dice_style"].get<std::string>();
  s.show_move_arrows = v["show_move_arrows"].get<bool>();
  s.home_direction = v["home_direction"].get<std::string>();
  s.bindings = v["bindings"];
  return s;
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
