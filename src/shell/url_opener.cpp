/*
 * Checks the address with is_openable_url before starting anything, then starts xdg-open
 * asynchronously with the address as its only argument, found on PATH; a refusal or a failed start
 * is logged and returned as a failure.
 */
#include "shell/url_opener.hpp"

#include <glib.h>

#include "common/log.hpp"
#include "shell/policy.hpp"

namespace kr {

Status open_in_browser(const std::string& url) {
  if (!shell_policy::is_openable_url(url)) {
    log::warn(log::kCoreTarget, "refused to open " + url + ": not a secure web address");
    return fail("only secure web addresses are opened: " + url);
  }
  const gchar* argv[] = {"xdg-open", url.c_str(), nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                     nullptr, nullptr, &error)) {
    std::string text = error->message;
    g_error_free(error);
    log::error(log::kCoreTarget, "cannot open " + url + " in the browser: " + text);
    return fail("cannot open " + url + ": " + text);
  }
  return {};
}

}  // namespace kr
