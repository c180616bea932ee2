/*
 * Keeps WebKit's current script context and uses it to answer page calls. ScriptContexts holds one
 * reference to the context last seen and when it was seen; with_current uses it if seen within
 * eight seconds, else evaluates a trivial script and takes its result's context. PendingReply
 * holds a reference to WebKit's reply and answers it at most once, making the value through
 * with_current. pending_reply wraps it so the final delete happens on the window's thread.
 */
#include "shell/page_replies.hpp"

namespace kr::page_bridge {

ScriptContexts::~ScriptContexts() {
  if (context_) g_object_unref(context_);
}

// The new context is referenced before the old is released; the same context only refreshes the
// time.
void ScriptContexts::seen(JSCContext* context) {
  if (context != context_) {
    g_object_ref(context);
    if (context_) g_object_unref(context_);
    context_ = context;
  }
  seen_at_ = g_get_monotonic_time();
}

void ScriptContexts::with_current(std::function<void(JSCContext*)> use) {
  // Seen 5 s ago: used at once; seen 9 s ago, or never: fetched anew.
  if (context_ && g_get_monotonic_time() - seen_at_ < kKnownCurrentFor) {
    use(context_);
    return;
  }
  // `view_` refers to the shell's own pointer, so it reads null once the view is destroyed.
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
        // The Fetch is freed on every path out of the callback.
        std::unique_ptr<Fetch> fetch(static_cast<Fetch*>(data));
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        // A failed evaluation is treated as no page: `use` gets null.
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

PendingReply::PendingReply(WebKitScriptMessageReply* r, ScriptContexts& c)
    : reply(webkit_script_message_reply_ref(r)), contexts(c) {}

PendingReply::~PendingReply() {
  // An unanswered reply sends the page an error before its reference goes.
  if (!answered) {
    webkit_script_message_reply_return_error_message(reply, "the command ended without an answer");
  }
  webkit_script_message_reply_unref(reply);
}

void PendingReply::answer_in_pieces(std::uint64_t reply_id, std::size_t count) {
  answer_value([reply_id, count](JSCContext* context) {
    return jsc_value_new_array(context, G_TYPE_DOUBLE, static_cast<double>(reply_id), G_TYPE_DOUBLE,
                               static_cast<double>(count), G_TYPE_NONE);
  });
}

// An error needs no context, so it is returned at once.
void PendingReply::answer(Result<std::string> result) {
  if (!result) {
    if (answered) return;
    answered = true;
    webkit_script_message_reply_return_error_message(reply, result.error().c_str());
    return;
  }
  // Shared so copies of the function do not copy a possibly large text.
  auto text = std::make_shared<std::string>(std::move(*result));
  answer_value([text](JSCContext* context) { return string_value(context, std::move(*text)); });
}

void PendingReply::answer_value(std::function<JSCValue*(JSCContext*)> make) {
  // Marked answered before the context is known, so a second answer during the fetch is dropped.
  if (answered) return;
  answered = true;
  // `shared_from_this` keeps the reply alive until the fetch returns; it needs the object to be
  // owned by a shared_ptr, as pending_reply makes it.
  contexts.with_current([self = shared_from_this(), make = std::move(make)](JSCContext* context) {
    if (!context) {
      webkit_script_message_reply_return_error_message(self->reply,
                                                       "the page went away before the answer came");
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
JSCValue* PendingReply::string_value(JSCContext* context, std::string text) {
  // The GBytes' free function owns the string and deletes it.
  auto* owned = new std::string(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      owned);
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  return value;
}

std::shared_ptr<PendingReply> pending_reply(WebKitScriptMessageReply* reply,
                                            ScriptContexts& contexts) {
  return std::shared_ptr<PendingReply>(new PendingReply(reply, contexts), [](PendingReply* gone) {
    // The deleter deletes at once on the thread owning the default context, else queues the delete
    // there.
    if (g_main_context_is_owner(g_main_context_default())) {
      delete gone;
    } else {
      on_main_thread([gone] { delete gone; });
    }
  });
}

}  // namespace kr::page_bridge
