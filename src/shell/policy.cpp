/*
 * Pure address, asset, font, graphics and reload rules for the window shell, each computed from
 * its arguments and the header's constants. navigation_for joins is_app_uri and is_openable_url
 * into one verdict, asset_path_of and content_type_for turn an app address into the resource name
 * and type served for it, and the rest decide software painting, the desktop font style sheet and
 * whether a page is loaded again.
 */
#include "shell/policy.hpp"

#include <algorithm>
#include <cstdio>

#include "common/web_address.hpp"

namespace kr::shell_policy {
namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  // An empty suffix matches anything; the size check keeps substr from being asked to start past
  // the end.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A CSS string: quotes and backslashes escaped, control characters as hex escapes (a space ends
// each, so a following hex digit is not read into it).
std::string css_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escape[8];
      // At most four characters and a terminator, since the byte is below 0x80: a tab becomes \9
      // followed by a space.
      std::snprintf(escape, sizeof escape, "\\%x ", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + '"';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool is_app_uri(std::string_view uri) {
  return uri.substr(0, kAppOrigin.size()) == kAppOrigin;
}

bool is_openable_url(std::string_view url) {
  // The browser gets the text as it stands, so blanks and controls are refused, not mended.
  bool plain = std::none_of(url.begin(), url.end(), [](char c) {
    // Bytes from 0x80 up pass here, as the cast makes them large; only space, the C0 controls and
    // DEL are refused.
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
  // The first matching suffix wins and the match is case-sensitive, so "logo.PNG" falls to the
  // default.
  for (const auto& entry : kTypes) {
    if (ends_with(path, entry.suffix)) return std::string(entry.type);
  }
  return "application/octet-stream";
}

std::optional<std::string> software_graphics_reason(const GraphicsFacts& facts) {
  // Any non-empty value but exactly "0" counts, "false" included.
  if (!facts.libgl_always_software.empty() && facts.libgl_always_software != "0") {
    return "LIBGL_ALWAYS_SOFTWARE is set";
  }
  for (std::string_view driver : {"llvmpipe", "softpipe", "swrast"}) {
    if (facts.gallium_driver == driver) return "GALLIUM_DRIVER is " + facts.gallium_driver;
  }
  if (!facts.render_node) return "no GPU render node in /dev/dri";
  return std::nullopt;
}

std::string desktop_font_rule(std::string_view families) {
  std::string list;
  while (!families.empty()) {
    const std::size_t comma = families.find(',');
    const std::string_view family = trimmed(families.substr(0, comma));
    families = comma == std::string_view::npos ? std::string_view{} : families.substr(comma + 1);
    if (family.empty()) continue;
    if (!list.empty()) list += ", ";
    list += css_string(family);
  }
  if (list.empty()) return {};
  // For "Cantarell, Noto Sans" this gives :root{--kr-desktop-font:"Cantarell", "Noto Sans"}.
  return ":root{--kr-desktop-font:" + list + "}";
}

bool reload_after_page_end(std::optional<std::chrono::steady_clock::time_point> last_reload,
                           std::chrono::steady_clock::time_point now) {
  // Exactly the limit apart counts as long enough: a reload at 0s and an end at 60s reload again,
  // an end at 59s does not.
  return !last_reload || now - *last_reload >= kPageEndsAgainWithin;
}

}  // namespace kr::shell_policy
