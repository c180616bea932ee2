#include "shell/window_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <variant>

#include "common/directories.hpp"
#include "common/log.hpp"
#include "common/reply_pieces.hpp"
#include "common/strict_json.hpp"
#include "shell/call_parts.hpp"
#include "shell/dialogs.hpp"
#include "shell/policy.hpp"
#include "shell/url_opener.hpp"

extern "C" GResource* kr_assets_get_resource(void);
extern "C" void kr_assets_register_resource(void);

namespace kr {
namespace {

constexpr char kUiResourceRoot[] = "/com/korvane/desktop/ui/";
constexpr char kBridgeScript[] = "/com/korvane/desktop/shell/bridge.js";
constexpr std::string_view kUiLogTarget = "webview";
// How long a closing window waits for the page to write what it has not saved yet.
constexpr guint kCloseWaitSeconds = 5;

// WebKit carries every value across the bridge through one script context of its own, which it
// drops after ten seconds without use and makes anew, in a new virtual machine, when next
// needed; a reply's value made in a dropped context would be read through the new one's. So a
// reply's value is made in the context WebKit last handed over, while that was recent enough
// to be the one it still holds, and otherwise in the one a trivial script's result comes back in.
class ScriptContexts {
 public:
  explicit ScriptContexts(WebKitWebView*& view) : view_(view) {}
  ~ScriptContexts() {
    if (context_) g_object_unref(context_);
  }
  ScriptContexts(const ScriptContexts&) = delete;
  ScriptContexts& operator=(const ScriptContexts&) = delete;

  // WebKit made or read a value in `context` just now (a message, a reply, a script's result).
  void seen(JSCContext* context) {
    if (context != context_) {
      g_object_ref(context);
      if (context_) g_object_unref(context_);
      context_ = context;
    }
    seen_at_ = g_get_monotonic_time();
  }

  // Runs `use` with WebKit's current context: at once when it is known, else once fetched from
  // the page; with null when there is no page to fetch it from.
  void with_current(std::function<void(JSCContext*)> use) {
    if (context_ && g_get_monotonic_time() - seen_at_ < kKnownCurrentFor) {
      use(context_);
      return;
    }
    if (!view_) {
      use(nullptr);
      return;
    }
    struct Fetch {
      ScriptContexts* contexts;
      std::function<void(JSCContext*)> use;
    };
    webkit_web_view_evaluate_javascript(
        view_, "null", -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Fetch> fetch(static_cast<Fetch*>(data));
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
          if (!value) {
            fetch->use(nullptr);
            return;
          }
          fetch->contexts->seen(jsc_value_get_context(value));
          fetch->use(jsc_value_get_context(value));
          g_object_unref(value);
        },
        new Fetch{this, std::move(use)});
  }

 private:
  // Well inside WebKit's ten seconds, which it counts from its own last use, never earlier
  // than the shell's.
  static constexpr gint64 kKnownCurrentFor = 8 * G_USEC_PER_SEC;

  WebKitWebView*& view_;
  JSCContext* context_ = nullptr;
  gint64 seen_at_ = 0;
};

// One pending answer to a page call. WebKit's reply and the script values belong to the
// window's thread, so one is released there only (see `pending_reply`); it is answered once,
// and one that goes unanswered tells the page so rather than leaving WebKit to answer for it.
struct PendingReply : std::enable_shared_from_this<PendingReply> {
  WebKitScriptMessageReply* reply;
  ScriptContexts& contexts;
  bool answered = false;

  PendingReply(WebKitScriptMessageReply* r, ScriptContexts& c)
      : reply(webkit_script_message_reply_ref(r)), contexts(c) {}
  ~PendingReply() {
    if (!answered) {
      webkit_script_message_reply_return_error_message(reply,
                                                       "the command ended without an answer");
    }
    webkit_script_message_reply_unref(reply);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // A reply in pieces: the page reads them through the parts handler, one at a time.
  void answer_in_pieces(std::uint64_t reply_id, std::size_t count) {
    answer_value([reply_id, count](JSCContext* context) {
      return jsc_value_new_array(context, G_TYPE_DOUBLE, static_cast<double>(reply_id),
                                 G_TYPE_DOUBLE, static_cast<double>(count), G_TYPE_NONE);
    });
  }

  void answer(Result<std::string> result) {
    if (!result) {
      if (answered) return;
      answered = true;
      webkit_script_message_reply_return_error_message(reply, result.error().c_str());
      return;
    }
    auto text = std::make_shared<std::string>(std::move(*result));
    answer_value([text](JSCContext* context) { return string_value(context, std::move(*text)); });
  }

 private:
  void answer_value(std::function<JSCValue*(JSCContext*)> make) {
    if (answered) return;
    answered = true;
    contexts.with_current([self = shared_from_this(), make = std::move(make)](JSCContext* context) {
      if (!context) {
        webkit_script_message_reply_return_error_message(
            self->reply, "the page went away before the answer came");
        return;
      }
      JSCValue* value = make(context);
      webkit_script_message_reply_return_value(self->reply, value);
      g_object_unref(value);
      self->contexts.seen(context);
    });
  }

  // The reply's text becomes a JS string read from its UTF-8 bytes in one pass, and the bytes
  // are those of the text itself. The C-string form (jsc_value_new_string) widens the whole
  // text to UTF-16 first: for a reply of several megabytes that cost about as much as the
  // page's own parse of it, on the window's thread.
  static JSCValue* string_value(JSCContext* context, std::string text) {
    auto* owned = new std::string(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
        owned);
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    return value;
  }
};

// Runs a function on the window's thread, from any thread, always from the event loop: once the
// loop has ended nothing more runs (invoking the context directly would then run the function
// at once, on whichever thread asked, with the window already gone).
template <class F>
void on_main_thread(F fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// A pending answer whose last holder may be a command's reply on another thread: that thread
// can let go of its copy after the window's thread has answered, so the release itself is
// brought to the window's thread.
std::shared_ptr<PendingReply> pending_reply(WebKitScriptMessageReply* reply,
                                            ScriptContexts& contexts) {
  return std::shared_ptr<PendingReply>(new PendingReply(reply, contexts), [](PendingReply* gone) {
    if (g_main_context_is_owner(g_main_context_default())) {
      delete gone;
    } else {
      on_main_thread([gone] { delete gone; });
    }
  });
}

std::optional<std::string> text_at(JSCValue* value, unsigned index) {
  JSCValue* item = jsc_value_object_get_property_at_index(value, index);
  std::optional<std::string> text;
  if (jsc_value_is_string(item)) {
    char* bytes = jsc_value_to_string(item);
    if (bytes) text = bytes;
    g_free(bytes);
  }
  g_object_unref(item);
  return text;
}

// A count or a number given by the page: a whole number a double holds exactly.
std::optional<std::uint64_t> count_at(JSCValue* value, unsigned index) {
  JSCValue* item = jsc_value_object_get_property_at_index(value, index);
  std::optional<std::uint64_t> count;
  if (jsc_value_is_number(item)) {
    double number = jsc_value_to_double(item);
    if (number >= 0 && number <= 9007199254740991.0 && std::floor(number) == number) {
      count = static_cast<std::uint64_t>(number);
    }
  }
  g_object_unref(item);
  return count;
}

// A call from the page: its name and its arguments as one JSON text, or its name, the number
// of the call whose arguments were streamed ahead in parts, and how many parts they are.
struct Call {
  std::string name;
  std::string args;
};

constexpr char kCallShape[] = "a call is its name and its arguments as JSON text";

Result<Call> whole_call_of(JSCValue* value) {
  if (!jsc_value_is_array(value)) return fail(kCallShape);
  auto name = text_at(value, 0);
  auto args = text_at(value, 1);
  if (!name || !args) return fail(kCallShape);
  return Call{std::move(*name), std::move(*args)};
}

// A call whose arguments came as a stream and which began at their first part.
struct BegunCall {
  std::string name;
  std::uint64_t id = 0;
};

// The call, or the one begun at its arguments' first part, now answered through this call.
using PageCall = std::variant<Call, BegunCall>;

Result<PageCall> call_of(JSCValue* value, call_parts::ArgumentStreams& streams) {
  if (!jsc_value_is_array(value)) return fail(kCallShape);
  auto name = text_at(value, 0);
  if (!name) return fail(kCallShape);
  if (auto args = text_at(value, 1)) return PageCall(Call{std::move(*name), std::move(*args)});
  auto call = count_at(value, 1);
  auto count = count_at(value, 2);
  if (!call || !count) return fail(kCallShape);
  auto streamed = streams.finish(*call, *count, *name);
  if (!streamed) return std::move(streamed).take_error();
  if (streamed->begun) return PageCall(BegunCall{std::move(*name), *call});
  auto args = streamed->text->whole();
  if (!args) return std::move(args).take_error();
  return PageCall(Call{std::move(*name), std::move(*args)});
}

// The answer of a call begun at its arguments' first part, and the page's call it goes to,
// whichever comes first waiting for the other.
struct EarlyAnswer {
  std::shared_ptr<PendingReply> call;
  std::function<void(PendingReply&)> answer;

  // Gives the answer to the call once both are here; true then, and the entry is done with.
  bool meet() {
    if (!call || !answer) return false;
    answer(*call);
    return true;
  }
};

}  // namespace

struct WindowShell::Impl {
  ShellOptions options;
  App* app = nullptr;
  Dispatcher* dispatcher = nullptr;
  SetupHook setup;
  WebKitWebContext* context = nullptr;
  WebKitWebView* view = nullptr;
  ScriptContexts script_contexts{view};
  GtkWidget* window = nullptr;
  bool serving = false;
  bool failing = false;
  std::string failure_text;
  bool closing = false;
  // Why the window paints on the CPU, when it does (told in the log once logging has started).
  std::optional<std::string> software_graphics;
  // When the page was last loaded again after its process ended.
  std::optional<std::chrono::steady_clock::time_point> last_page_reload;
  guint close_deadline = 0;
  // Long texts on their way across the bridge; touched on the window's thread only.
  call_parts::ArgumentStreams argument_streams;
  // Calls begun at their arguments' first part, by the page's number of the call, until their
  // answer and the call itself have met; a page that went away leaves none behind.
  std::map<std::uint64_t, EarlyAnswer> early_answers;
  call_parts::ReplyParts reply_parts;

  bool from_app_page() const {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri && shell_policy::is_app_uri(uri);
  }

  // --- assets -------------------------------------------------------------------------------

  static void serve_asset(WebKitURISchemeRequest* request, gpointer) {
    std::string path = shell_policy::asset_path_of(webkit_uri_scheme_request_get_uri(request));
    GBytes* bytes = nullptr;
    if (!path.empty()) {
      bytes = g_resources_lookup_data((kUiResourceRoot + path).c_str(),
                                      G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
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
    webkit_uri_scheme_response_set_content_type(response,
                                                shell_policy::content_type_for(path).c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // --- the command bridge ---------------------------------------------------------------------

  // The pending answer to a message of the bridge, whose value WebKit made just now in its
  // current script context.
  std::shared_ptr<PendingReply> message_reply(WebKitScriptMessageReply* reply, JSCValue* value) {
    script_contexts.seen(jsc_value_get_context(value));
    return pending_reply(reply, script_contexts);
  }

  // The reply to a message of the bridge, or null once the message is refused: only the app's
  // own page, while it is served, may call the core.
  std::shared_ptr<PendingReply> reply_for_app_page(WebKitScriptMessageReply* reply,
                                                   JSCValue* value) {
    auto pending = message_reply(reply, value);
    if (from_app_page() && serving) return pending;
    pending->answer(fail("commands are answered only for the app's own page"));
    return nullptr;
  }

  static gboolean on_command(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto pending = self->reply_for_app_page(reply, value);
    if (!pending) return TRUE;
    auto call = call_of(value, self->argument_streams);
    if (!call) {
      // A call begun early whose arguments were refused answers nobody.
      if (auto id = count_at(value, 1)) self->early_answers.erase(*id);
      pending->answer(fail(call.error()));
      return TRUE;
    }
    if (auto* begun = std::get_if<BegunCall>(&*call)) {
      auto found = self->early_answers.find(begun->id);
      if (found == self->early_answers.end()) {
        // Its answer was given up: the page sent more long calls meanwhile than are held.
        pending->answer(fail("the answer to call " + std::to_string(begun->id) + " (" +
                             begun->name + ") was given up for newer calls"));
        return TRUE;
      }
      found->second.call = pending;
      if (found->second.meet()) self->early_answers.erase(found);
      return TRUE;
    }
    auto& whole = std::get<Call>(*call);
    bool known = self->dispatcher->dispatch_text(
        whole.name, std::move(whole.args), self->answering([pending](auto answer) {
          on_main_thread([pending, answer = std::move(answer)]() mutable { answer(*pending); });
        }));
    if (!known) pending->answer(fail("command " + whole.name + " not found"));
    return TRUE;
  }

  // The reply of a command: its answer is written as text on the thread that answered (in
  // pieces when it is long) and handed to `deliver`, which brings it to the page's call on the
  // window's thread.
  template <class Deliver>
  Reply answering(Deliver deliver) {
    return [this, deliver](CommandResult result) {
      if (!result) {
        deliver([error = std::move(result).take_error()](PendingReply& call) mutable {
          call.answer(std::move(error));
        });
        return;
      }
      auto pieces = reply_pieces(std::move(*result), kReplyPieceBytes);
      deliver([this, pieces = std::move(pieces)](PendingReply& call) mutable {
        if (pieces.size() == 1) {
          call.answer(std::move(pieces.front()));
          return;
        }
        const std::size_t count = pieces.size();
        call.answer_in_pieces(reply_parts.keep(std::move(pieces)), count);
      });
    };
  }

  // A command that reads its arguments as they come begins at their first part; its answer
  // waits for the call itself.
  bool begin_early(std::uint64_t id, const std::string& name, std::shared_ptr<TextStream> text) {
    while (early_answers.size() >= 2 * call_parts::ArgumentStreams::kPendingCalls) {
      early_answers.erase(early_answers.begin());
    }
    early_answers[id] = EarlyAnswer{};
    bool begun = dispatcher->dispatch_stream(
        name, std::move(text), answering([this, id](auto answer) {
          on_main_thread([this, id, answer = std::move(answer)]() mutable {
            auto found = early_answers.find(id);
            if (found == early_answers.end()) return;
            found->second.answer = std::move(answer);
            if (found->second.meet()) early_answers.erase(found);
          });
        }));
    if (!begun) early_answers.erase(id);
    return begun;
  }

  // The parts of long texts: ["stream", call, index, text, name] sends a part of a call's
  // arguments ahead of the call (the name with the first part); ["reply", reply, index] reads
  // a piece of a long reply.
  static gboolean on_parts(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto pending = self->reply_for_app_page(reply, value);
    if (!pending) return TRUE;
    auto kind = jsc_value_is_array(value) ? text_at(value, 0) : std::nullopt;
    if (kind == "stream") {
      auto call = count_at(value, 1);
      auto index = count_at(value, 2);
      auto text = text_at(value, 3);
      auto name =
          index && *index == 0 ? text_at(value, 4) : std::optional<std::string>(std::string());
      if (call && index && text && name) {
        Status added = self->argument_streams.add(
            *call, *index, std::move(*text), *name,
            [self, id = *call](const std::string& command, std::shared_ptr<TextStream> stream) {
              return self->begin_early(id, command, std::move(stream));
            });
        pending->answer(added ? Result<std::string>(std::string("null"))
                              : Result<std::string>(std::move(added).take_error()));
        return TRUE;
      }
    } else if (kind == "reply") {
      auto id = count_at(value, 1);
      auto index = count_at(value, 2);
      if (id && index) {
        pending->answer(self->reply_parts.take(*id, *index));
        return TRUE;
      }
    }
    pending->answer(
        fail("a part is [\"stream\", call, index, text, name] or [\"reply\", reply, index]"));
    return TRUE;
  }

  static gboolean on_shell_call(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto pending = self->message_reply(reply, value);
    if (!self->from_app_page()) {
      pending->answer(fail("the shell answers only the app's own page"));
      return TRUE;
    }
    auto call = whole_call_of(value);
    if (!call) {
      pending->answer(fail(call.error()));
      return TRUE;
    }
    const std::string& op = call->name;
    auto read = strict_json::read_value(call->args);
    if (!read || !read->is_object()) {
      pending->answer(fail("the arguments of " + op + " are not a JSON object"));
      return TRUE;
    }
    const nlohmann::json args = std::move(*read);
    auto answer_json = [pending](Result<nlohmann::json> result) {
      pending->answer(result ? Result<std::string>(result->dump())
                             : Result<std::string>(std::move(result).take_error()));
    };
    if (op == "log") {
      std::string level = args.value("level", "");
      std::string text = args.value("text", "");
      if (level == "error") {
        log::error(kUiLogTarget, text);
      } else {
        log::warn(kUiLogTarget, text);
      }
      answer_json(nlohmann::json(nullptr));
    } else if (op == "open_url") {
      answer_json(
          open_in_browser(args.value("url", "")).ok()
              ? Result<nlohmann::json>(nlohmann::json(nullptr))
              : Result<nlohmann::json>(fail("only secure web addresses (https) are opened")));
    } else if (op == "dialog_open" || op == "dialog_save" || op == "dialog_folder") {
      DialogKind kind = op == "dialog_open"   ? DialogKind::Open
                        : op == "dialog_save" ? DialogKind::Save
                                              : DialogKind::Folder;
      run_file_dialog(GTK_WINDOW(self->window), kind, args,
                      [answer_json](std::optional<std::string> path) {
                        answer_json(path ? nlohmann::json(*path) : nlohmann::json(nullptr));
                      });
    } else {
      answer_json(fail("unknown shell operation " + op));
    }
    return TRUE;
  }

  // --- navigation -----------------------------------------------------------------------------

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    auto verdict = shell_policy::navigation_for(uri ? uri : "");
    if (verdict == shell_policy::Navigation::Allow &&
        type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    if (verdict == shell_policy::Navigation::OpenExternally) {
      (void)open_in_browser(uri);
    } else {
      log::warn(log::kCoreTarget, std::string("refused to navigate to ") + (uri ? uri : ""));
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // --- automation (end-to-end tests) ----------------------------------------------------------

  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Impl*>(data)->view;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, kProductName);
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
  }

  // --- start-up -------------------------------------------------------------------------------

  void create_window() {
    context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, std::string(shell_policy::kScheme).c_str(),
                                           serve_asset, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "kr");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kr");
    if (options.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    GBytes* script = g_resources_lookup_data(kBridgeScript, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    const char* allow[] = {"kr://app/*", nullptr};
    WebKitUserScript* bridge =
        webkit_user_script_new(static_cast<const char*>(g_bytes_get_data(script, nullptr)),
                               WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
    g_bytes_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "kr", nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "kr_shell",
                                                                           nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "kr_parts",
                                                                           nullptr);
    g_signal_connect(content, "script-message-with-reply-received::kr", G_CALLBACK(on_command),
                     this);
    g_signal_connect(content, "script-message-with-reply-received::kr_shell",
                     G_CALLBACK(on_shell_call), this);
    g_signal_connect(content, "script-message-with-reply-received::kr_parts", G_CALLBACK(on_parts),
                     this);

    view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                     "is-controlled-by-automation", options.automation, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, std::getenv("KR_DEVTOOLS") != nullptr);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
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
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_page_load), this);
    webkit_web_view_load_uri(view, std::string(shell_policy::kStartPage).c_str());
  }

  // A page that goes (reloaded, or left) leaves calls whose arguments will never end: their
  // commands, waiting for the rest, are told at once rather than after the streams' timeout.
  static void on_page_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_STARTED) return;
    auto* self = static_cast<Impl*>(data);
    self->argument_streams.abandon_all("the page that sent the call's arguments went away");
    self->early_answers.clear();
  }

  // --- the page's process ending -------------------------------------------------------------

  static std::string ending_reason(WebKitWebProcessTerminationReason reason) {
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

  // The web view's process can end under the page (a fault in the graphics driver, say), which
  // leaves the window blank while everything else runs on. The page is loaded again: the
  // interface starts as at start-up, and a match in progress resumes from its last save. One
  // that ends again soon after would only end again: the user is told instead.
  static void on_web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                   gpointer data) {
    static_cast<Impl*>(data)->page_ended(ending_reason(reason));
  }

  void page_ended(const std::string& reason) {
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
  static void on_reloaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_reloaded), data);
    log::info(log::kCoreTarget, "the page is loaded again");
  }

  // A native message, since the page cannot show one; the program ends when it is closed.
  void show_page_lost(const std::string& reason) {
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

  static void on_page_lost_closed(GtkDialog* dialog, gint, gpointer data) {
    gtk_widget_destroy(GTK_WIDGET(dialog));
    static_cast<Impl*>(data)->close_window();
  }

  // --- closing ---------------------------------------------------------------------------------

  // What is still queued for the page when the window goes (an event, an answer) finds no view
  // rather than a destroyed one.
  static void on_view_destroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->view = nullptr;
    self->serving = false;
  }

  // Closing the window ends the program. A save waits 800 ms after a change, so the page is
  // first asked to write what it holds; the window goes once it has, or after a few seconds.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->closing) return TRUE;
    if (!self->serving || !self->from_app_page()) return FALSE;
    self->closing = true;
    webkit_web_view_call_async_javascript_function(
        self->view,
        "return window.__KR_BEFORE_CLOSE__ ? await window.__KR_BEFORE_CLOSE__() : null;", -1,
        nullptr, nullptr, nullptr, nullptr, on_page_ready_to_close, self);
    self->close_deadline = g_timeout_add_seconds(kCloseWaitSeconds, on_close_deadline, self);
    return TRUE;
  }

  static void on_page_ready_to_close(GObject* view, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
    if (value) g_object_unref(value);
    if (error) {
      log::warn(
          log::kCoreTarget,
          std::string("the page could not finish its work before closing: ") + error->message);
      g_error_free(error);
    }
    static_cast<Impl*>(data)->close_window();
  }

  static gboolean on_close_deadline(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->close_deadline = 0;
    log::warn(log::kCoreTarget, "the page did not finish its work before closing in time");
    self->close_window();
    return G_SOURCE_REMOVE;
  }

  void close_window() {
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

  // --- message dialogs -------------------------------------------------------------------------

  // WebKit shows a page's message dialog itself, which the automation can press, titled
  // "JavaScript - " and the page's address; it carries the program's name instead, set before
  // it is first drawn.
  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog*, gpointer) {
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
          retitle_dialog(GTK_WIDGET(data), nullptr);
          return G_SOURCE_REMOVE;
        },
        g_object_ref(view), g_object_unref);
    return FALSE;
  }

  static void retitle_dialog(GtkWidget* widget, gpointer) {
    if (GTK_IS_LABEL(widget)) {
      if (g_str_has_prefix(gtk_label_get_text(GTK_LABEL(widget)), "JavaScript - ")) {
        gtk_label_set_text(GTK_LABEL(widget), kProductName);
      }
    } else if (GTK_IS_CONTAINER(widget)) {
      gtk_container_forall(GTK_CONTAINER(widget), retitle_dialog, nullptr);
    }
  }

  // --- start-up failures ----------------------------------------------------------------------

  // The program cannot start: the reason goes to standard error and, in a message dialog of
  // the window, to the user; once it is dismissed the program ends with status 1. The page
  // must have loaded for its dialog, so a failure met earlier waits for that.
  void end_with_failure(const std::string& reason) {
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

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), data);
    static_cast<Impl*>(data)->show_failure();
  }

  // The text is handed to the page as a JSON string, never as script; a path in it that is
  // not UTF-8 has its bad bytes replaced.
  void show_failure() {
    std::string script = "alert(" +
                         nlohmann::json(failure_text)
                             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                         ");";
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject*, GAsyncResult*, gpointer) { std::exit(1); }, nullptr);
  }

  static gboolean start(gpointer data) {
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
      if (self->software_graphics) {
        log::info(log::kCoreTarget, "the graphics are drawn in software (" +
                                        *self->software_graphics +
                                        "): the window paints on the CPU");
      }
    }
    return G_SOURCE_REMOVE;
  }
};

WindowShell::WindowShell(ShellOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
}

WindowShell::~WindowShell() = default;

void WindowShell::emit(const std::string& event, const std::string& payload_json) {
  std::string script = "window.__KR_HOST__ && window.__KR_HOST__.emit(" +
                       nlohmann::json(event).dump() + ", " + payload_json + ");";
  Impl* impl = impl_.get();
  on_main_thread([impl, script = std::move(script)] {
    if (!impl->view) return;
    webkit_web_view_evaluate_javascript(impl->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  });
}

// What the machine's graphics are, for how the web view draws.
static shell_policy::GraphicsFacts graphics_facts() {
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

int WindowShell::run(App& app, Dispatcher& dispatcher, SetupHook setup) {
  // The window's class (X11) and application id (Wayland) are the identifier the installed
  // desktop entry is named by and gives as its StartupWMClass, so that a desktop takes the
  // launcher and the window for one program.
  g_set_prgname(kAppIdentifier);
  gdk_set_program_class(kAppIdentifier);
  // WebKit reads how to draw from the environment, once per web process, which inherits it;
  // so it is set before the first view exists, and a setting the user made stays.
  impl_->software_graphics = shell_policy::software_graphics_reason(graphics_facts());
  // Skia then paints on the CPU: no GPU painting threads in the web process. Compositing stays:
  // without it (WEBKIT_DISABLE_COMPOSITING_MODE) the automation's screenshots hang this version.
  if (impl_->software_graphics) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "%s cannot open a window: no display\n", kProductName);
    return 1;
  }
  kr_assets_register_resource();
  impl_->app = &app;
  impl_->dispatcher = &dispatcher;
  impl_->setup = std::move(setup);
  g_idle_add(Impl::start, impl_.get());
  gtk_main();
  return 0;
}

}  // namespace kr
