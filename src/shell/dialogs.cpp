/*
 * Shows a GTK native file chooser built from a JSON options object and reports the outcome later
 * through a callback. run_file_dialog sets the action, title, starting folder, save name and
 * filters, then stores the callback in a heap-allocated DialogRun and passes it as the "response"
 * signal's user data. on_response reads the chosen filename only on accept, calls the callback
 * once, then frees the DialogRun and drops the dialog's reference. The caller returns as soon as
 * the dialog is shown, so `done` runs later from the event loop.
 */
#include "shell/dialogs.hpp"

namespace kr {
namespace {

// Lives on the heap from run_file_dialog until on_response deletes it, so the callback outlives
// the call that showed the dialog.
struct DialogRun {
  std::function<void(std::optional<std::string>)> done;
};

// Any response but accept (cancel, or the dialog dismissed) leaves `path` empty, which the
// callback reads as cancelled.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* run = static_cast<DialogRun*>(data);
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = file;
      g_free(file);
    }
  }
  // The callback runs before the run and the dialog are released; the unref drops the reference
  // taken at creation.
  run->done(path);
  delete run;
  g_object_unref(dialog);
}

// A missing key or a non-string value gives the fallback: with {"title": 3}, an Open dialog is
// titled "Open".
std::string text_option(const nlohmann::json& options, const char* key, const char* fallback) {
  auto it = options.find(key);
  return it != options.end() && it->is_string() ? it->get<std::string>() : fallback;
}

}  // namespace

void run_file_dialog(GtkWindow* parent, DialogKind kind, const nlohmann::json& options,
                     std::function<void(std::optional<std::string>)> done) {
  // Any kind other than Open or Save becomes folder selection.
  GtkFileChooserAction action = kind == DialogKind::Open   ? GTK_FILE_CHOOSER_ACTION_OPEN
                                : kind == DialogKind::Save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                           : GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  const char* fallback_title = kind == DialogKind::Open   ? "Open"
                               : kind == DialogKind::Save ? "Save"
                                                          : "Choose a folder";
  const char* accept = kind == DialogKind::Open   ? "_Open"
                       : kind == DialogKind::Save ? "_Save"
                                                  : "_Select";
  std::string title = text_option(options, "title", fallback_title);
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), parent, action, accept, "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  if (kind == DialogKind::Save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    std::string name = text_option(options, "defaultName", "");
    if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
  }
  // Where the dialog opens; a folder that is not there leaves the toolkit's own choice.
  std::string start = text_option(options, "folder", "");
  if (!start.empty()) gtk_file_chooser_set_current_folder(chooser, start.c_str());
  // Entries that are not objects are skipped. Each string extension becomes a glob: {"name":
  // "Maps", "extensions": ["mat", 7]} gives a filter "Maps" matching only "*.mat".
  if (auto filters = options.find("filters"); filters != options.end() && filters->is_array()) {
    for (const auto& entry : *filters) {
      if (!entry.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, text_option(entry, "name", "Files").c_str());
      for (const auto& ext : entry.value("extensions", nlohmann::json::array())) {
        if (ext.is_string())
          gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
      }
      gtk_file_chooser_add_filter(chooser, filter);
    }
  }
  // Ownership of this passes to on_response, which deletes it after the single response.
  auto* run = new DialogRun{std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), run);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace kr
