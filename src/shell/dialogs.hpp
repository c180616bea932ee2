#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

namespace kr {

enum class DialogKind { Open, Save, Folder };

// Shows a native file dialog without blocking the event loop. `options` may carry `title`,
// `folder` (where it opens), `defaultName` (save) and `filters` ([{name, extensions: ["mat",
// ...]}]). `done` receives the chosen path, or nothing when the user cancelled.
void run_file_dialog(GtkWindow* parent, DialogKind kind, const nlohmann::json& options,
                     std::function<void(std::optional<std::string>)> done);

}  // namespace kr
