#pragma once

#include <string>

namespace kr {

// A status as failure and probe texts show it: the code and its standard reason phrase
// ("404 Not Found"), never the words a server chose to send, or the code followed by
// "<unknown status code>" when the phrase book knows none.
std::string http_status_text(long status);

}  // namespace kr
