// Asks a top-level window to close, by name, as a window manager does when its close button is
// pressed: a WM_DELETE_WINDOW message. The window's program decides what happens next.
//
//   kr-close-window TITLE     (on $DISPLAY; exits 1 when no such window takes the message)

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// True only when the window lists WM_DELETE_WINDOW in its WM_PROTOCOLS; a window without that
// property gives false.
bool takes_delete(Display* display, Window window, Atom delete_window) {
  Atom* protocols = nullptr;
  int count = 0;
  if (!XGetWMProtocols(display, window, &protocols, &count)) return false;
  bool found = false;
  for (int i = 0; i < count; ++i) found = found || protocols[i] == delete_window;
  XFree(protocols);
  return found;
}

// Depth-first from `under`: a window matches when its name equals the title exactly and it takes
// the delete message; otherwise its children are searched and the first match wins. A failed
// XQueryTree ends that branch.
std::optional<Window> find_window(Display* display, Window under, const char* title,
                                  Atom delete_window) {
  char* name = nullptr;
  if (XFetchName(display, under, &name) && name) {
    bool same = std::strcmp(name, title) == 0;
    XFree(name);
    if (same && takes_delete(display, under, delete_window)) return under;
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, under, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    found = find_window(display, children[i], title, delete_window);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

// Exits 2 on misuse or with no display, 1 when no window matches, and 0 once the message is sent,
// whether or not the window then closes.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kr-close-window TITLE\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "kr-close-window: cannot open the display\n");
    return 2;
  }
  // With only_if_exists False both atoms are created if absent, so each has a value to compare and
  // send.
  Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  auto window = find_window(display, DefaultRootWindow(display), argv[1], delete_window);
  if (!window) {
    std::fprintf(stderr, "kr-close-window: no window named %s\n", argv[1]);
    XCloseDisplay(display);
    return 1;
  }
  // A format-32 client message of type WM_PROTOCOLS whose first datum is WM_DELETE_WINDOW is the
  // close request; an empty event mask delivers it to the client that created the window.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = *window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(delete_window);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, *window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return 0;
}
