// Installed by the window shell into the app's own page before any of its scripts run.
// The one internal object the page reaches the core through (see ui/host/bridge.ts).
(() => {
  const handlers = window.webkit.messageHandlers;
  const listeners = new Map();
  const asText = (reason) =>
    reason && typeof reason === 'object' && 'message' in reason ? String(reason.message) : String(reason);
  // A call crosses as its name and its arguments written as one JSON text: WebKit copies a
  // text at the cost of its bytes, where an object is serialised value by value. The page may
  // hand the arguments already written (a large document, written in slices between frames).
  // The answer comes back as one JSON text too, parsed once here.
  const call = (handler, name, args) =>
    handlers[handler].postMessage([name, typeof args === 'string' ? args : JSON.stringify(args ?? {})]).then(
      (text) => (text === undefined || text === null ? null : JSON.parse(text)),
      (reason) => {
        throw asText(reason);
      },
    );
  const host = {
    invoke: (command, args) => call('kr', command, args),
    shell: (op, args) => call('kr_shell', op, args),
    log: (level, text) => call('kr_shell', 'log', { level, text }).then(() => undefined),
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event)?.delete(handler);
    },
    // Called by the core to broadcast an event.
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) {
        try {
          handler(payload);
        } catch (error) {
          console.error('[kr]', `listener of ${event} failed`, error);
        }
      }
    },
  };
  Object.defineProperty(window, '__KR_HOST__', { value: Object.freeze(host), writable: false, configurable: false });
})();
