#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/result.hpp"

// The answers the shell gives to the page's calls, and the script contexts they are made in.
namespace kr::page_bridge {

// WebKit carries every value across the bridge through one script context of its own, which it
// drops after ten seconds without use and makes anew, in a new virtual machine, when next
// needed; a reply's value made in a dropped context would be read through the new one's. So a
// reply's value is made in the context WebKit last handed over, while that was recent enough
// to be the one it still holds, and otherwise in the one a trivial script's result comes back in.
// (README.md says why it is shaped so.)
class ScriptContexts {
 public:
  explicit ScriptContexts(WebKitWebView*& view) : view_(view) {}
  ~ScriptContexts();
  ScriptContexts(const ScriptContexts&) = delete;
  ScriptContexts& operator=(const ScriptContexts&) = delete;

  // WebKit made or read a value in `context` just now (a message, a reply, a script's result).
  void seen(JSCContext* context);

  // Runs `use` with WebKit's current context: at once when it is known, else once fetched from
  // the page; with null when there is no page to fetch it from.
  void with_current(std::function<void(JSCContext*)> use);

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

  PendingReply(WebKitScriptMessageReply* r, ScriptContexts& c);
  ~PendingReply();
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // A reply in pieces: the page reads them through the parts handler, one at a time.
  void answer_in_pieces(std::uint64_t reply_id, std::size_t count);
  void answer(Result<std::string> result);

 private:
  void answer_value(std::function<JSCValue*(JSCContext*)> make);
  static JSCValue* string_value(JSCContext* context, std::string text);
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
                                            ScriptContexts& contexts);

}  // namespace kr::page_bridge
