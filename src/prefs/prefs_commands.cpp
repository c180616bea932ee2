/*
 * Builds the table of preference commands the interface calls. Each command reads and checks its
 * arguments, then hands a small change to update_settings, which rereads the stored preferences,
 * applies the change and writes them back. The answer is the whole record as written, or the
 * failure text. Commands that take one of a few words go through choose, which rejects any other
 * word before the file is touched.
 */
#include "prefs/prefs_commands.hpp"

#include "common/text.hpp"
#include "prefs/settings.hpp"

namespace kr {
namespace {

using Change = std::function<void(AppSettings&)>;

// A failed update passes its error text on unchanged; a successful one answers every preference,
// not just the one that was set.
CommandResult answer(Result<AppSettings> settings) {
  if (!settings) return std::move(settings).take_error();
  return CommandValue(*settings);
}

CommandResult change(const Change& apply) {
  return answer(update_settings(apply));
}

// Stores a text that must be one of a few words into the field it names; any other text is
// rejected, before the file is read, with what it is not and the words it could be.
CommandResult choose(const std::string& given, std::initializer_list<const char*> accepted,
                     const std::string& what, std::string AppSettings::*field) {
  // For {"right", "left"} the loop builds "right, left" for the message, and known becomes true
  // only on an exact match, so "Right" is rejected.
  std::string listed;
  bool known = false;
  for (const char* word : accepted) {
    known = known || given == word;
    listed += (listed.empty() ? "" : ", ") + std::string(word);
  }
  if (!known) return fail(quoted_text(given) + " is not " + what + " (" + listed + ")");
  // The lambda holds given by reference, which is still alive because update_settings runs it
  // before choose returns.
  return change([&](AppSettings& s) { s.*field = given; });
}

}  // namespace

CommandTable prefs_commands() {
  return {
      {"app_settings", Runs::EventLoop,
       [](const Args&, App&) -> CommandResult { return CommandValue(read_settings()); }},
      {"set_sound_enabled", Runs::EventLoop,
       [](const Args& args, App&) {
         // Arguments are read before change is called, so a missing or wrongly typed one fails the
         // command without the settings file being read or written.
         bool enabled = args.boolean("enabled");
         return change([&](AppSettings& s) { s.sound_enabled = enabled; });
       }},
      {"set_muted_sounds", Runs::EventLoop,
       [](const Args& args, App&) {
         auto muted = args.texts("muted");
         return change([&](AppSettings& s) { s.muted_sounds = muted; });
       }},
      {"set_move_arrows", Runs::EventLoop,
       [](const Args& args, App&) {
         bool show = args.boolean("show");
         return change([&](AppSettings& s) { s.show_move_arrows = show; });
       }},
      {"set_home_direction", Runs::EventLoop,
       [](const Args& args, App&) {
         return choose(args.text("home"), {"right", "left"}, "a play direction",
                       &AppSettings::home_direction);
       }},
      {"set_ui_scale", Runs::EventLoop,
       [](const Args& args, App&) {
         // The scale is clamped before storing, so 5.0 is stored and answered as 2.0.
         float scale = bounded_ui_scale(args.decimal("scale"));
         return change([&](AppSettings& s) { s.ui_scale = scale; });
       }},
      {"set_dice_style", Runs::EventLoop,
       [](const Args& args, App&) {
         return choose(args.text("style"), {"Numbers", "Pips"}, "a die-face style",
                       &AppSettings::dice_style);
       }},
      {"set_bindings", Runs::EventLoop,
       [](const Args& args, App&) -> CommandResult {
         auto bindings = args.value("bindings");
         // Arrays, texts and null are refused here; a return to the shipped defaults goes through
         // reset_bindings.
         if (!bindings.is_object()) return fail("the binding settings must be a JSON object");
         return change([&](AppSettings& s) { s.bindings = nlohmann::ordered_json(bindings); });
       }},
      {"reset_bindings", Runs::EventLoop,
       [](const Args&, App&) { return change([](AppSettings& s) { s.bindings = nullptr; }); }},
  };
}

}  // namespace kr
