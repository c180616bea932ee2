#pragma once

#include <optional>
#include <string>

namespace kr {

// How the web view draws on this machine. Where GL is drawn in software (no GPU render node,
// or Mesa told to), the web view's GPU painting has crashed its process, so it paints on the
// CPU instead. WebKit reads that from the environment, once per web process, which inherits
// it: so this runs before the first view exists, and a setting the user made stays. Answers why
// the window paints on the CPU, or none when a GPU draws it.
std::optional<std::string> choose_graphics();

// Tells the log the choice, once logging has started.
void log_graphics_choice(const std::optional<std::string>& software);

}  // namespace kr
