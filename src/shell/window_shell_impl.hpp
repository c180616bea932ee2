#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "runtime/dispatcher.hpp"
#include "shell/call_parts.hpp"
#include "shell/page_calls.hpp"
#include "shell/page_replies.hpp"
#include "shell/window_shell.hpp"

namespace kr {

// The window shell's state, shared by the files that each do one of its jobs: the window and its
// view (window_shell.cpp), the page's life (page_life.cpp; README.md), the bridge's wiring
// (bridge_wiring.cpp). Touched on the window's thread only.
struct WindowShell::Impl {
  ShellOptions options;
  App* app = nullptr;
  Dispatcher* dispatcher = nullptr;
  SetupHook setup;
  PageGoneHook page_gone;
  WebKitWebContext* context = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
  // Why the window paints on the CPU, when it does (told in the log once logging has started).
  std::optional<std::string> software_graphics;

  // The page's life.
  // Whether a page has begun to load: each load after the first replaces a page.
  bool page_began = false;
  bool serving = false;
  bool failing = false;
  std::string failure_text;
  bool closing = false;
  // When the page was last loaded again after its process ended.
  std::optional<std::chrono::steady_clock::time_point> last_page_reload;
  guint close_deadline = 0;

  // The bridge.
  page_bridge::ScriptContexts script_contexts{view};
  // Long texts on their way across the bridge.
  call_parts::ArgumentStreams argument_streams;
  // Calls begun at their arguments' first part, by the page's number of the call, until their
  // answer and the call itself have met; a page that went away leaves none behind.
  std::map<std::uint64_t, page_bridge::EarlyAnswer> early_answers;
  call_parts::ReplyParts reply_parts;

  // --- the window and its view (window_shell.cpp)
  bool from_app_page() const;
  void create_window();
  static void serve_asset(WebKitURISchemeRequest* request, gpointer);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer);
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data);
  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog*, gpointer);
  static void retitle_dialog(GtkWidget* widget, gpointer);

  // --- the page's life (page_life.cpp)
  static gboolean start(gpointer data);
  static void on_page_load(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  // Logs once the page loaded again after its process ended has finished loading.
  static void on_reloaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static void on_web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                   gpointer data);
  void page_ended(const std::string& reason);
  void show_page_lost(const std::string& reason);
  static void on_page_lost_closed(GtkDialog* dialog, gint, gpointer data);
  static void on_view_destroyed(GtkWidget*, gpointer data);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
  static void on_page_ready_to_close(GObject* view, GAsyncResult* result, gpointer data);
  static gboolean on_close_deadline(gpointer data);
  void close_window();
  void end_with_failure(const std::string& reason);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  void show_failure();

  // --- the bridge's wiring (bridge_wiring.cpp)
  void install_bridge(WebKitUserContentManager* content);
  std::shared_ptr<page_bridge::PendingReply> message_reply(WebKitScriptMessageReply* reply,
                                                           JSCValue* value);
  std::shared_ptr<page_bridge::PendingReply> reply_for_app_page(WebKitScriptMessageReply* reply,
                                                                JSCValue* value);
  static gboolean on_command(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer data);
  template <class Deliver>
  Reply answering(Deliver deliver);
  bool begin_early(std::uint64_t id, const std::string& name, std::shared_ptr<TextStream> text);
  static gboolean on_parts(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data);
  static gboolean on_shell_call(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer data);
};

}  // namespace kr
