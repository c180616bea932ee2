#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace kr {

// How the web view draws on this machine. Where GL is drawn in software (no GPU render node,
// or Mesa told to), the web view's GPU painting has crashed its process, so it paints on the
// CPU instead. WebKit reads that from the environment, once per web process, which inherits
// it: so this runs before the first view exists, and a setting the user made stays. Answers why
// the window paints on the CPU, or none when a GPU draws it.
std::optional<std::string> choose_graphics();

// Where GL is drawn in software, a view's scroll areas scroll on the page's thread. Scrolled on
// the view's own thread, every scroll area whose content overflows had the view composite a frame
// each display refresh, changed or not, for as long as it showed: in software, most of a
// processor core for a screen with a scrolled log. Where a GPU draws, nothing changes.
void settle_scrolling(WebKitSettings* settings, const std::optional<std::string>& software);

// Tells the log the choice, once logging has started.
void log_graphics_choice(const std::optional<std::string>& software);

}  // namespace kr
