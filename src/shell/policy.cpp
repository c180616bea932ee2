#include "shell/policy.hpp"

#include <algorithm>

#include "common/web_address.hpp"

namespace kr::shell_policy {
namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

bool is_app_uri(std::string_view uri) {
  return uri.substr(0, kAppOrigin.size()) == kAppOrigin;
}

bool is_openable_url(std::string_view url) {
  // The browser gets the text as it stands, so blanks and controls are refused, not mended.
  bool plain = std::none_of(url.begin(), url.end(), [](char c) {
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
  });
  auto address = plain ? WebAddress::parse(url) : std::nullopt;
  return address && address->scheme() == "https";
}

Navigation navigation_for(std::string_view uri) {
  if (is_app_uri(uri)) return Navigation::Allow;
  if (is_openable_url(uri)) return Navigation::OpenExternally;
  return Navigation::Refuse;
}

std::string asset_path_of(std::string_view uri) {
  if (!is_app_uri(uri)) return {};
  std::string_view path = uri.substr(kAppOrigin.size());
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) return "index.html";
  // The resource bundle has no folders above its root; refuse anything that looks like one.
  if (path.find("..") != std::string_view::npos || path.front() == '/' ||
      path.find('\\') != std::string_view::npos || path.find('%') != std::string_view::npos) {
    return {};
  }
  return std::string(path);
}

std::string content_type_for(std::string_view path) {
  struct Type {
    std::string_view suffix, type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".mat", "text/plain; charset=utf-8"},
      {".wav", "audio/wav"},
      {".ogg", "audio/ogg"},
      {".mp3", "audio/mpeg"},
      {".png", "image/png"},
      {".woff2", "font/woff2"},
  };
  for (const auto& entry : kTypes) {
    if (ends_with(path, entry.suffix)) return std::string(entry.type);
  }
  return "application/octet-stream";
}

std::optional<std::string> software_graphics_reason(const GraphicsFacts& facts) {
  if (!facts.libgl_always_software.empty() && facts.libgl_always_software != "0") {
    return "LIBGL_ALWAYS_SOFTWARE is set";
  }
  for (std::string_view driver : {"llvmpipe", "softpipe", "swrast"}) {
    if (facts.gallium_driver == driver) return "GALLIUM_DRIVER is " + facts.gallium_driver;
  }
  if (!facts.render_node) return "no GPU render node in /dev/dri";
  return std::nullopt;
}

bool reload_after_page_end(std::optional<std::chrono::steady_clock::time_point> last_reload,
                           std::chrono::steady_clock::time_point now) {
  return !last_reload || now - *last_reload >= kPageEndsAgainWithin;
}

}  // namespace kr::shell_policy
