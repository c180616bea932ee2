#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace kr {

inline constexpr char kDefaultDiceStyle[] = "Numbers";
inline constexpr char kDefaultHomeDirection[] = "right";

// The user's preferences, stored as `settings.json` in the application data directory. The
// interface preferences belong to the preference commands; `use_dev_engine_file` and
// `engines_dir` belong to the engine side.
struct AppSettings {
  bool use_dev_engine_file = true;
  std::optional<std::string> engines_dir;
  bool sound_enabled = true;
  std::vector<std::string> muted_sounds;
  float ui_scale = 1.0f;
  std::string dice_style = kDefaultDiceStyle;
  bool show_move_arrows = true;
  std::string home_direction = kDefaultHomeDirection;
  // The stored control presets as the interface gave them; null means the shipped defaults.
  nlohmann::ordered_json bindings = nullptr;

  bool operator==(const AppSettings&) const = default;
};

// The interface text size factor kept within what the interface can lay out: 0.8 to 2.0.
float bounded_ui_scale(float scale);

// The record with its keys in file order, as written to the file and answered by commands.
void to_json(nlohmann::ordered_json& out, const AppSettings& settings);

// Reads the text of a settings file; unknown keys are ignored, absent ones take their
// defaults, a text size out of bounds is brought within them, and anything else that is wrong
// fails with the reader's description.
Result<AppSettings> parse_settings(std::string_view text);

// The file's text: pretty-printed, keys in file order, no final line break.
Result<std::string> settings_text(const AppSettings& settings);

// The preferences as stored now. Never fails: a missing file gives the defaults, and an
// unreadable or invalid one gives the defaults and logs why.
AppSettings read_settings();

// Reads the preferences afresh, applies the change and writes them back, all under one lock
// held by the whole process, so that no change is lost to another one made at the same time.
// Answers the record as written, or the write's failure text. The change must not call
// update_settings itself.
Result<AppSettings> update_settings(const std::function<void(AppSettings&)>& change);

}  // namespace kr
