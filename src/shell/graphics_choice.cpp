#include "shell/graphics_choice.hpp"

#include <cstdlib>
#include <filesystem>

#include "common/log.hpp"
#include "shell/policy.hpp"

namespace kr {
namespace {

// What the machine's graphics are, for how the web view draws.
shell_policy::GraphicsFacts graphics_facts() {
  shell_policy::GraphicsFacts facts;
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/dev/dri", error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().filename().string().rfind("renderD", 0) == 0) facts.render_node = true;
  }
  const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  const char* driver = std::getenv("GALLIUM_DRIVER");
  facts.libgl_always_software = software ? software : "";
  facts.gallium_driver = driver ? driver : "";
  return facts;
}

}  // namespace

std::optional<std::string> choose_graphics() {
  auto software = shell_policy::software_graphics_reason(graphics_facts());
  // Skia then paints on the CPU: no GPU painting threads in the web process. Compositing stays:
  // without it (WEBKIT_DISABLE_COMPOSITING_MODE, or WEBKIT_DISABLE_DMABUF_RENDERER) the
  // automation's screenshots hang this version. Software GL composites only frames that changed,
  // so the page keeps what it changes while work runs few.
  if (software) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  return software;
}

void settle_scrolling(WebKitSettings* settings, const std::optional<std::string>& software) {
  if (!software) return;
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize at = 0; at < webkit_feature_list_get_length(features); ++at) {
    WebKitFeature* feature = webkit_feature_list_get(features, at);
    const std::string id = webkit_feature_get_identifier(feature);
    if (id == "AsyncOverflowScrolling" || id == "ThreadedScrolling")
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

void log_graphics_choice(const std::optional<std::string>& software) {
  if (!software) return;
  log::info(log::kCoreTarget,
            "the graphics are drawn in software (" + *software + "): the window paints on the CPU");
}

}  // namespace kr
