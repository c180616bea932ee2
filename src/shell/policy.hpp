#pragma once

#include <string>
#include <string_view>

// Pure rules of the window shell, kept apart from GTK so they are tested without a window.
namespace kr::shell_policy {

inline constexpr std::string_view kScheme = "kr";
inline constexpr std::string_view kAppOrigin = "kr://app/";
inline constexpr std::string_view kStartPage = "kr://app/index.html";

// True for addresses of the app's own page and its assets.
bool is_app_uri(std::string_view uri);

enum class Navigation { Allow, OpenExternally, Refuse };

// The web view stays on the app's own scheme: secure web addresses go to the system browser,
// everything else is refused.
Navigation navigation_for(std::string_view uri);

// Only secure web addresses are handed to the system browser.
bool is_openable_url(std::string_view url);

// The resource path under the app's origin ("index.html" for kr://app/index.html), or empty
// when the address is not the app's or tries to leave the asset folder.
std::string asset_path_of(std::string_view uri);

std::string content_type_for(std::string_view path);

}  // namespace kr::shell_policy
