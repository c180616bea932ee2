#pragma once

namespace kr {

// How the engine catalogue and the release list name this platform's builds.
inline constexpr char kPlatformKey[] = "linux-x86_64";

}  // namespace kr
