/*
 * Builds the GTK window and its WebKit view and serves the embedded interface under the kr scheme
 * from the registered resource bundle, each asset with the content policy header and a type chosen
 * from its path. Every navigation goes through navigation_for: app addresses load in place, https
 * addresses go to open_in_browser, the rest are ignored. run fixes the program's identity and
 * graphics choice before GTK starts, stores the app, dispatcher and hooks in Impl and schedules
 * Impl::start before entering the loop. emit may be called from any thread and reaches the view
 * only on the main thread.
 */
#include "shell/window_shell.hpp"

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "common/directories.hpp"
#include "common/log.hpp"
#include "shell/graphics_choice.hpp"
#include "shell/policy.hpp"
#include "shell/url_opener.hpp"
#include "shell/window_shell_impl.hpp"

// Provided by the compiled resource bundle; registering it makes its files visible to
// g_resources_lookup_data.
extern "C" GResource* kr_assets_get_resource(void);
extern "C" void kr_assets_register_resource(void);

// The window and its view: the GTK window, the web view on the app's kr: scheme with its
// assets, where the view may go, the automation, the page's message dialogs; and the shell's
// entry points. The page's life is in page_life.cpp, the bridge's wiring in bridge_wiring.cpp.

namespace kr {

using page_bridge::on_main_thread;

namespace {

// Joined with an asset path: "index.html" is looked up as /com/korvane/desktop/ui/index.html.
constexpr char kUiResourceRoot[] = "/com/korvane/desktop/ui/";

// The family list of the desktop's interface font ("Cantarell 11" gives "Cantarell").
std::string desktop_font_families() {
  gchar* name = nullptr;
  // g_object_get hands back a copy, freed once Pango has parsed it.
  g_object_get(gtk_settings_get_default(), "gtk-font-name", &name, nullptr);
  if (!name) return {};
  PangoFontDescription* font = pango_font_description_from_string(name);
  g_free(name);
  // Null when the setting names no family; the string belongs to the description, so it is copied
  // before that is freed.
  const char* families = pango_font_description_get_family(font);
  std::string out = families ? families : "";
  pango_font_description_free(font);
  return out;
}

// The page's text in the desktop's font, named for the web view (see `desktop_font_rule`).
void name_desktop_font(WebKitUserContentManager* content) {
  const std::string rule = shell_policy::desktop_font_rule(desktop_font_families());
  if (rule.empty()) return;
  // The sheet applies to app pages only, in the top frame, at user level.
  const char* allow[] = {"kr://app/*", nullptr};
  WebKitUserStyleSheet* sheet =
      webkit_user_style_sheet_new(rule.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_STYLE_LEVEL_USER, allow, nullptr);
  webkit_user_content_manager_add_style_sheet(content, sheet);
  webkit_user_style_sheet_unref(sheet);
}

}  // namespace

bool WindowShell::Impl::from_app_page() const {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri && shell_policy::is_app_uri(uri);
}

// --- assets

void WindowShell::Impl::serve_asset(WebKitURISchemeRequest* request, gpointer) {
  // A non-app address and one leaving the asset folder both give an empty path, answered as not
  // found below.
  std::string path = shell_policy::asset_path_of(webkit_uri_scheme_request_get_uri(request));
  GBytes* bytes = nullptr;
  if (!path.empty()) {
    bytes = g_resources_lookup_data((kUiResourceRoot + path).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE,
                                    nullptr);
  }
  if (!bytes) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such asset: %s",
                                webkit_uri_scheme_request_get_uri(request));
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  gsize size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Every asset carries the content policy, so it holds for the page and whatever it loads.
  soup_message_headers_append(headers, "Content-Security-Policy", shell_policy::kContentPolicy);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_content_type(response,
                                              shell_policy::content_type_for(path).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  // Local references are released only after the request has been finished with the response.
  g_bytes_unref(bytes);
}

// --- navigation

gboolean WindowShell::Impl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                             WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A request without an address is judged as the empty text, which is refused.
  auto verdict = shell_policy::navigation_for(uri ? uri : "");
  // Allow only holds for loading in this view; an app address asking for a new window falls
  // through and is logged and ignored.
  if (verdict == shell_policy::Navigation::Allow &&
      type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Holds for new-window requests too; the result is dropped since open_in_browser logs its own
  // failures.
  if (verdict == shell_policy::Navigation::OpenExternally) {
    (void)open_in_browser(uri);
  } else {
    log::warn(log::kCoreTarget, std::string("refused to navigate to ") + (uri ? uri : ""));
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// --- automation (end-to-end tests)

WebKitWebView* WindowShell::Impl::on_automation_view(WebKitAutomationSession*, gpointer data) {
  // Every automation session drives this same view instead of a new one.
  return static_cast<Impl*>(data)->view;
}

void WindowShell::Impl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                              gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kProductName);
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
}

// --- the window and its view

void WindowShell::Impl::create_window() {
  context = webkit_web_context_new();
  // Registered on the context before any view exists, with this Impl as the handler's data.
  webkit_web_context_register_uri_scheme(context, std::string(shell_policy::kScheme).c_str(),
                                         serve_asset, this, nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "kr");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kr");
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  // The bridge and the font sheet go in before the view is built with this manager, so the first
  // load already has them.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_bridge(content);
  name_desktop_font(content);

  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                      "user-content-manager", content,
                                      "is-controlled-by-automation", options.automation, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Developer tools only when KR_DEVTOOLS is present in the environment, whatever its value.
  webkit_settings_set_enable_developer_extras(settings, std::getenv("KR_DEVTOOLS") != nullptr);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // software_graphics is the choice run made before GTK started.
  settle_scrolling(settings, software_graphics);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroyed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_ended), this);

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, "main");
  gtk_window_set_title(GTK_WINDOW(window), kProductName);
  // The installed desktop entry and icon carry the application identifier as their names.
  gtk_window_set_icon_name(GTK_WINDOW(window), kAppIdentifier);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
  // Destroying the window leaves gtk_main, and run then returns 0.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  // Connected before the start page is requested, so on_page_load sees that first load.
  g_signal_connect(view, "load-changed", G_CALLBACK(on_page_load), this);
  webkit_web_view_load_uri(view, std::string(shell_policy::kStartPage).c_str());
}

// --- message dialogs

// WebKit shows a page's message dialog itself, which the automation can press, titled
// "JavaScript - " and the page's address; it carries the program's name instead, set before
// it is first drawn.
gboolean WindowShell::Impl::on_script_dialog(WebKitWebView* view, WebKitScriptDialog*, gpointer) {
  // High priority so the retitling runs as soon as the loop is idle; the view is kept referenced
  // until then and released by g_object_unref afterwards.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        retitle_dialog(GTK_WIDGET(data), nullptr);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(view), g_object_unref);
  return FALSE;
}

void WindowShell::Impl::retitle_dialog(GtkWidget* widget, gpointer) {
  if (GTK_IS_LABEL(widget)) {
    if (g_str_has_prefix(gtk_label_get_text(GTK_LABEL(widget)), "JavaScript - ")) {
      // Only a label starting with "JavaScript - " is replaced; others keep their text.
      gtk_label_set_text(GTK_LABEL(widget), kProductName);
    }
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), retitle_dialog, nullptr);
  }
}

WindowShell::WindowShell(ShellOptions options) : impl_(std::make_unique<Impl>()) {
  // The other Impl fields stay at their defaults until run fills them.
  impl_->options = options;
}

WindowShell::~WindowShell() = default;

void WindowShell::emit(const std::string& event, const std::string& payload_json) {
  // The event name is JSON-encoded into a string literal and the payload inserted as it is, so it
  // must already be JSON text: emit("saved", "{\"id\":1}") runs window.__KR_HOST__ &&
  // window.__KR_HOST__.emit("saved", {"id":1});. The guard makes it do nothing while the page has
  // no host object.
  std::string script = "window.__KR_HOST__ && window.__KR_HOST__.emit(" +
                       nlohmann::json(event).dump() + ", " + payload_json + ");";
  Impl* impl = impl_.get();
  // Only the raw Impl pointer is captured; the view is checked on the main thread and the script
  // dropped when there is none.
  on_main_thread([impl, script = std::move(script)] {
    if (!impl->view) return;
    webkit_web_view_evaluate_javascript(impl->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  });
}

int WindowShell::run(App& app, Dispatcher& dispatcher, SetupHook setup, PageGoneHook page_gone) {
  // The window's class (X11) and application id (Wayland) are the identifier the installed
  // desktop entry is named by and gives as its StartupWMClass, so that a desktop takes the
  // launcher and the window for one program.
  g_set_prgname(kAppIdentifier);
  gdk_set_program_class(kAppIdentifier);
  // Before the first view exists: each web process reads it from the environment it inherits.
  impl_->software_graphics = choose_graphics();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "%s cannot open a window: no display\n", kProductName);
    return 1;
  }
  // Registered before the loop runs, so serve_asset can find the assets.
  kr_assets_register_resource();
  impl_->app = &app;
  impl_->dispatcher = &dispatcher;
  impl_->setup = std::move(setup);
  impl_->page_gone = std::move(page_gone);
  // Impl::start is first called from inside gtk_main, after the fields above are stored.
  g_idle_add(Impl::start, impl_.get());
  gtk_main();
  return 0;
}

}  // namespace kr
