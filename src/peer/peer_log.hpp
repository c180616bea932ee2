#pragma once

#include <string_view>

namespace kr::peer {

// The log target of every line the peer link writes.
inline constexpr std::string_view kPeerTarget = "korvane_desktop_lib::peer";

}  // namespace kr::peer
