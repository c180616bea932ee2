/* The baseline of the start-up benchmark: a bare WebKitGTK window that loads a one-line page
 * and answers one bridge call, with the same automation hook as the program. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

/* Kept at file scope so that on_view can hand the automation session the same view that main
   builds. */
static WebKitWebView* view;

/* Every "kr" message gets the same fixed JSON text, whatever it carried. Returning TRUE marks the
   message as answered through the reply. */
static gboolean on_call(WebKitUserContentManager* m G_GNUC_UNUSED, JSCValue* value, WebKitScriptMessageReply* reply,
                        gpointer data) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{\"version\":\"0\"}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

/* Automation asks for a view through create-web-view, and gets the existing one rather than a new
   window. */
static WebKitWebView* on_view(WebKitAutomationSession* s, gpointer d) { return view; }

static void on_automation(WebKitWebContext* c, WebKitAutomationSession* session, gpointer d) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Bare Window");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_view), NULL);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  /* Automation is enabled only when the first argument is exactly "--automation". */
  gboolean automation = argc > 1 && strcmp(argv[1], "--automation") == 0;
  WebKitWebContext* context = webkit_web_context_new();
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation), NULL);
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  /* The "::kr" detail on the signal below limits on_call to messages sent to this one handler
     name. */
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "kr", NULL);
  g_signal_connect(content, "script-message-with-reply-received::kr", G_CALLBACK(on_call), NULL);
  /* The view is marked as controlled by automation only when the flag is set, matching the
     context. */
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                      content, "is-controlled-by-automation", automation, NULL));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  /* Closing the window ends gtk_main, so main returns 0. */
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(view, "<p>bare</p>", "about:blank");
  gtk_main();
  return 0;
}
