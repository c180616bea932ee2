#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "common/directories.hpp"
#include "common/log.hpp"
#include "shell/graphics_choice.hpp"
#include "shell/policy.hpp"
#include "shell/window_shell_impl.hpp"

// The page's life: its load, a reload, the end of its process, the window's close and a start
// that fails. README.md holds its states and who touches what from which thread.

namespace kr {

using page_bridge::on_main_thread;

namespace {

// How long a closing window waits for the page to write what it has not saved yet.
constexpr guint kCloseWaitSeconds = 5;

std::string ending_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it went over its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "the program ended it";
  }
  return "an unknown reason";
}

}  // namespace

// A page that goes (reloaded, or left) leaves calls whose arguments will never end: their
// commands, waiting for the rest, are told at once rather than after the streams' timeout;
// and what the core held for it is let go.
void WindowShell::Impl::on_page_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_STARTED) return;
  auto* self = static_cast<Impl*>(data);
  self->argument_streams.abandon_all("the page that sent the call's arguments went away");
  self->early_answers.clear();
  if (self->page_began) self->page_gone(PageGone::Reloaded);
  self->page_began = true;
}

// --- the page's process ending

// The web view's process can end under the page (a fault in the graphics driver, say), which
// leaves the window blank while everything else runs on. The page is loaded again: the
// interface starts as at start-up, and a match in progress resumes from its last save. One
// that ends again soon after would only end again: the user is told instead.
void WindowShell::Impl::on_web_process_ended(WebKitWebView*,
                                             WebKitWebProcessTerminationReason reason,
                                             gpointer data) {
  static_cast<Impl*>(data)->page_ended(ending_reason(reason));
}

void WindowShell::Impl::page_ended(const std::string& reason) {
  page_gone(PageGone::ProcessEnded);
  if (closing) {
    // Nothing is left to wait for: the page that was finishing its work is gone.
    log::error(log::kCoreTarget, "the web view's process ended while closing: " + reason);
    close_window();
    return;
  }
  if (failing) {
    // The start-up failure was written to standard error; its message has no page left.
    log::error(log::kCoreTarget, "the web view's process ended: " + reason);
    std::exit(1);
  }
  auto now = std::chrono::steady_clock::now();
  if (!shell_policy::reload_after_page_end(last_page_reload, now)) {
    log::error(log::kCoreTarget,
               "the web view's process ended again soon after the page was loaded again, so "
               "it is not loaded again: " +
                   reason);
    show_page_lost(reason);
    return;
  }
  log::error(log::kCoreTarget, "the web view's process ended, loading the page again: " + reason);
  last_page_reload = now;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_reloaded), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_reloaded), this);
  webkit_web_view_load_uri(view, std::string(shell_policy::kStartPage).c_str());
}

// The log says when the page loaded again has come back, for the user and for the tests.
void WindowShell::Impl::on_reloaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_reloaded), data);
  log::info(log::kCoreTarget, "the page is loaded again");
}

// A native message, since the page cannot show one; the program ends when it is closed.
void WindowShell::Impl::show_page_lost(const std::string& reason) {
  auto dir = app_dir();
  std::string logs = dir ? (*dir / "logs").string() : std::string("the program's log folder");
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(window),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "The window stopped working");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog),
      "Its page ended twice within a minute (%s), so it is not loaded again. Everything "
      "saved so far is kept. The log in %s says more.\n\n%s closes when you close this "
      "message.",
      reason.c_str(), logs.c_str(), kProductName);
  gtk_window_set_title(GTK_WINDOW(dialog), kProductName);
  g_signal_connect(dialog, "response", G_CALLBACK(on_page_lost_closed), this);
  gtk_widget_show(dialog);
}

void WindowShell::Impl::on_page_lost_closed(GtkDialog* dialog, gint, gpointer data) {
  gtk_widget_destroy(GTK_WIDGET(dialog));
  static_cast<Impl*>(data)->close_window();
}

// --- closing

// What is still queued for the page when the window goes (an event, an answer) finds no view
// rather than a destroyed one.
void WindowShell::Impl::on_view_destroyed(GtkWidget*, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  self->view = nullptr;
  self->serving = false;
}

// Closing the window ends the program. A save waits 800 ms after a change, so the page is
// first asked to write what it holds; the window goes once it has, or after a few seconds.
gboolean WindowShell::Impl::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (self->closing) return TRUE;
  if (!self->serving || !self->from_app_page()) return FALSE;
  self->closing = true;
  webkit_web_view_call_async_javascript_function(
      self->view, "return window.__KR_BEFORE_CLOSE__ ? await window.__KR_BEFORE_CLOSE__() : null;",
      -1, nullptr, nullptr, nullptr, nullptr, on_page_ready_to_close, self);
  self->close_deadline = g_timeout_add_seconds(kCloseWaitSeconds, on_close_deadline, self);
  return TRUE;
}

void WindowShell::Impl::on_page_ready_to_close(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (error) {
    log::warn(log::kCoreTarget,
              std::string("the page could not finish its work before closing: ") + error->message);
    g_error_free(error);
  }
  static_cast<Impl*>(data)->close_window();
}

gboolean WindowShell::Impl::on_close_deadline(gpointer data) {
  auto* self = static_cast<Impl*>(data);
  self->close_deadline = 0;
  log::warn(log::kCoreTarget, "the page did not finish its work before closing in time");
  self->close_window();
  return G_SOURCE_REMOVE;
}

void WindowShell::close() {
  Impl* impl = impl_.get();
  if (!impl->window) {
    // Not made yet, or already gone: nothing waits to be written.
    gtk_main_quit();
  } else if (!Impl::on_delete(impl->window, nullptr, impl)) {
    impl->close_window();
  }
}

void WindowShell::Impl::close_window() {
  if (close_deadline != 0) {
    g_source_remove(close_deadline);
    close_deadline = 0;
  }
  if (window) {
    GtkWidget* closed = window;
    window = nullptr;
    gtk_widget_destroy(closed);
  }
}

// --- start-up failures

// The program cannot start: the reason goes to standard error and, in a message dialog of
// the window, to the user; once it is dismissed the program ends with status 1. The page
// must have loaded for its dialog, so a failure met earlier waits for that.
void WindowShell::Impl::end_with_failure(const std::string& reason) {
  if (failing) return;
  failing = true;
  serving = false;
  std::fprintf(stderr, "%s cannot start: %s\n", kProductName, reason.c_str());
  failure_text = std::string(kProductName) + " cannot start: " + reason;
  // The window was closed first: nobody is left to be shown the reason.
  if (!view) std::exit(1);
  if (!webkit_web_view_is_loading(view)) {
    show_failure();
  } else {
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  }
}

void WindowShell::Impl::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), data);
  static_cast<Impl*>(data)->show_failure();
}

// The text is handed to the page as a JSON string, never as script; a path in it that is
// not UTF-8 has its bad bytes replaced.
void WindowShell::Impl::show_failure() {
  std::string script =
      "alert(" +
      nlohmann::json(failure_text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
      ");";
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject*, GAsyncResult*, gpointer) { std::exit(1); }, nullptr);
}

gboolean WindowShell::Impl::start(gpointer data) {
  auto* self = static_cast<Impl*>(data);
  self->create_window();
  // The hook only starts what takes time (the store opens on its own thread), so the
  // window paints and answers meanwhile; a failure it meets later ends the program here.
  Status ready = self->setup(*self->app, [self](std::string reason) {
    on_main_thread([self, reason = std::move(reason)] { self->end_with_failure(reason); });
  });
  if (!ready) {
    self->end_with_failure(ready.error());
  } else if (!self->failing) {
    self->serving = true;
    log_graphics_choice(self->software_graphics);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace kr
