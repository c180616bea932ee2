#pragma once

#include <string>

#include "common/result.hpp"

namespace kr {

// Hands a secure web address to the system browser (xdg-open, started directly, no shell).
// Anything that is not an https address is refused and nothing is started.
Status open_in_browser(const std::string& url);

}  // namespace kr
