#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Pure rules of the window shell, kept apart from GTK so they are tested without a window.
namespace kr::shell_policy {

inline constexpr std::string_view kScheme = "kr";
inline constexpr std::string_view kAppOrigin = "kr://app/";
inline constexpr std::string_view kStartPage = "kr://app/index.html";

// What the page may load and reach, sent with each of its resources: only the program's own,
// never the network (the command bridge is not network), so that script in the page cannot
// send anything anywhere. Style attributes stay allowed: the components write them.
inline constexpr char kContentPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' "
    "data:; "
    "font-src 'self' data:; media-src 'self'; connect-src 'self'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

// True for addresses of the app's own page and its assets.
bool is_app_uri(std::string_view uri);

enum class Navigation { Allow, OpenExternally, Refuse };

// The web view stays on the app's own page: secure web addresses go to the system browser,
// everything else (a blank page too, which would leave the window empty) is refused.
Navigation navigation_for(std::string_view uri);

// Only secure web addresses are handed to the system browser.
bool is_openable_url(std::string_view url);

// The resource path under the app's origin ("index.html" for kr://app/index.html), or empty
// when the address is not the app's or tries to leave the asset folder.
std::string asset_path_of(std::string_view uri);

std::string content_type_for(std::string_view path);

// What decides how the web view draws: whether the machine has a GPU's render node, and the
// Mesa settings that force its software driver.
struct GraphicsFacts {
  bool render_node = false;
  std::string libgl_always_software;  // LIBGL_ALWAYS_SOFTWARE, empty when unset
  std::string gallium_driver;         // GALLIUM_DRIVER, empty when unset
};

// Why GL is drawn in software here (Mesa's llvmpipe or softpipe), or none when a GPU draws it.
// The web view's GPU painting has crashed its process in that driver, so it then paints on the
// CPU.
std::optional<std::string> software_graphics_reason(const GraphicsFacts& facts);

// The page's text is set in the desktop's own interface font. The web view finds `system-ui`
// anew for every size and weight the page first lays text out at, at about twice the cost of a
// font named outright, so the window names it: the family list of the desktop's font setting
// ("Cantarell, Noto Sans") as a style sheet giving the page's `--kr-desktop-font`, each name a
// CSS string. Empty when the setting names no family.
std::string desktop_font_rule(std::string_view families);

// A page whose process ends again this soon after it was loaded again is not loaded a third
// time: its process would only end again, in a loop the user cannot leave.
inline constexpr std::chrono::seconds kPageEndsAgainWithin{60};

// Whether to load the page again after its process ended at `now`, the last time it was loaded
// again for the same reason being `last_reload` (none when it never was).
bool reload_after_page_end(std::optional<std::chrono::steady_clock::time_point> last_reload,
                           std::chrono::steady_clock::time_point now);

}  // namespace kr::shell_policy
