#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/result.hpp"
#include "runtime/app.hpp"
#include "runtime/dispatcher.hpp"

namespace kr {

struct ShellOptions {
  // Lets WebKitWebDriver drive the window (end-to-end tests); off in normal use.
  bool automation = false;
};

// The native window: one GTK window whose web view shows the embedded interface from the
// kr://app/ scheme, the command bridge, event broadcasting, file dialogs and the URL opener.
class WindowShell {
 public:
  // Ends the program for a start-up failure met after the hook has returned (from any
  // thread), as for a hook that fails.
  using StartFailure = std::function<void(std::string)>;
  using SetupHook = std::function<Status(App&, StartFailure)>;
  // What became of the page, for what the core holds on its behalf (a link with a friend): its
  // process ended, or it was loaded anew (reloaded, or loaded again after that end).
  enum class PageGone { ProcessEnded, Reloaded };
  using PageGoneHook = std::function<void(PageGone)>;

  explicit WindowShell(ShellOptions options);
  ~WindowShell();
  WindowShell(const WindowShell&) = delete;
  WindowShell& operator=(const WindowShell&) = delete;

  // Safe from any thread: the page receives it on the window's thread.
  void emit(const std::string& event, const std::string& payload_json);

  // Runs the event loop: creates the window, runs the setup hook once, then serves commands
  // until the window closes, telling `page_gone` on the window's thread whenever the page goes.
  // Returns the process's exit status. A failed start is shown to the user and ends the
  // program with status 1.
  int run(App& app, Dispatcher& dispatcher, SetupHook setup, PageGoneHook page_gone);

  // Closes the window as its close button does (the page first writes what it has not saved,
  // for a few seconds at most), which ends the event loop. On the window's thread.
  void close();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace kr
