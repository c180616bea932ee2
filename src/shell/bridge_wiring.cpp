#include <optional>
#include <string>
#include <variant>

#include "common/log.hpp"
#include "common/reply_pieces.hpp"
#include "common/strict_json.hpp"
#include "shell/dialogs.hpp"
#include "shell/url_opener.hpp"
#include "shell/window_shell_impl.hpp"

// The bridge's wiring: the page's calls reach the dispatcher through the `kr` and `kr_parts`
// script message handlers, and the shell's own operations (log, open a web address, the file
// dialogs) through `kr_shell`; answers come back on the window's thread.

namespace kr {

using page_bridge::BegunCall;
using page_bridge::Call;
using page_bridge::count_at;
using page_bridge::EarlyAnswer;
using page_bridge::on_main_thread;
using page_bridge::PendingReply;
using page_bridge::text_at;

namespace {

constexpr char kBridgeScript[] = "/com/korvane/desktop/shell/bridge.js";
constexpr std::string_view kUiLogTarget = "webview";

}  // namespace

void WindowShell::Impl::install_bridge(WebKitUserContentManager* content) {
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
  g_signal_connect(content, "script-message-with-reply-received::kr", G_CALLBACK(on_command), this);
  g_signal_connect(content, "script-message-with-reply-received::kr_shell",
                   G_CALLBACK(on_shell_call), this);
  g_signal_connect(content, "script-message-with-reply-received::kr_parts", G_CALLBACK(on_parts),
                   this);
}

// The pending answer to a message of the bridge, whose value WebKit made just now in its
// current script context.
std::shared_ptr<PendingReply> WindowShell::Impl::message_reply(WebKitScriptMessageReply* reply,
                                                               JSCValue* value) {
  script_contexts.seen(jsc_value_get_context(value));
  return pending_reply(reply, script_contexts);
}

// The reply to a message of the bridge, or null once the message is refused: only the app's
// own page, while it is served, may call the core.
std::shared_ptr<PendingReply> WindowShell::Impl::reply_for_app_page(WebKitScriptMessageReply* reply,
                                                                    JSCValue* value) {
  auto pending = message_reply(reply, value);
  if (from_app_page() && serving) return pending;
  pending->answer(fail("commands are answered only for the app's own page"));
  return nullptr;
}

// The reply of a command: its answer is written as text on the thread that answered (in
// pieces when it is long) and handed to `deliver`, which brings it to the page's call on the
// window's thread.
template <class Deliver>
Reply WindowShell::Impl::answering(Deliver deliver) {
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

gboolean WindowShell::Impl::on_command(WebKitUserContentManager*, JSCValue* value,
                                       WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  auto pending = self->reply_for_app_page(reply, value);
  if (!pending) return TRUE;
  auto call = page_bridge::call_of(value, self->argument_streams);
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
      pending->answer(fail("the answer to call " + std::to_string(begun->id) + " (" + begun->name +
                           ") was given up for newer calls"));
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

// A command that reads its arguments as they come begins at their first part; its answer
// waits for the call itself.
bool WindowShell::Impl::begin_early(std::uint64_t id, const std::string& name,
                                    std::shared_ptr<TextStream> text) {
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
gboolean WindowShell::Impl::on_parts(WebKitUserContentManager*, JSCValue* value,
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

gboolean WindowShell::Impl::on_shell_call(WebKitUserContentManager*, JSCValue* value,
                                          WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  auto pending = self->message_reply(reply, value);
  if (!self->from_app_page()) {
    pending->answer(fail("the shell answers only the app's own page"));
    return TRUE;
  }
  auto call = page_bridge::whole_call_of(value);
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
    answer_json(open_in_browser(args.value("url", "")).ok()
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

}  // namespace kr
