// Installed by the window shell into the app's own page before any of its scripts run.
// The one internal object the page reaches the core through (see ui/host/bridge.ts).
(() => {
  const handlers = window.webkit.messageHandlers;
  const listeners = new Map();
  const asText = (reason) =>
    reason && typeof reason === 'object' && 'message' in reason ? String(reason.message) : String(reason);
  const send = (handler, message) =>
    handlers[handler].postMessage(message).catch((reason) => {
      throw asText(reason);
    });
  // A call crosses as its name and its arguments written as one JSON text: WebKit copies a
  // text at the cost of its bytes, where an object is serialised value by value. The page may
  // hand the arguments already written (a large document, written in slices between frames),
  // whole or as the pieces it was written in, or while it still writes them. A long text
  // crosses in parts of about a megabyte, each its own message and made of a few pieces, so no
  // text of tens of megabytes is ever made or copied whole on the page's side; the page draws
  // between parts.
  const PART_CHARS = 1 << 20;
  // Numbered from the time the page loaded, so a call begun before a reload and never finished
  // is not taken for one of the new page's.
  let lastCall = Date.now();
  // Parts end between characters, never inside a surrogate pair.
  const partEnd = (text, start) => {
    const end = Math.min(text.length, start + PART_CHARS);
    const last = text.charCodeAt(end - 1);
    return end < text.length && last >= 0xd800 && last <= 0xdbff ? end - 1 : end;
  };
  // Gathers pieces into parts: `add` answers the parts a piece filled, `end` the last one.
  const partWriter = () => {
    let part = '';
    return {
      add(piece) {
        const full = [];
        if (part.length > 0 && part.length + piece.length > PART_CHARS) {
          full.push(part);
          part = '';
        }
        if (piece.length <= PART_CHARS) {
          part += piece;
          return full;
        }
        for (let start = 0, end = 0; start < piece.length; start = end) {
          end = partEnd(piece, start);
          full.push(piece.slice(start, end));
        }
        return full;
      },
      end() {
        const last = part;
        part = '';
        return last.length > 0 ? [last] : [];
      },
    };
  };
  // Two parts are under way at once: the page hands over the next while the core still takes
  // in the last, which about halves a long text's crossing. More keep the window's own thread
  // so busy taking them in that it draws less often (gaps over 100 ms with three). They arrive
  // in the order sent, and the core refuses a part out of order.
  const PARTS_UNDER_WAY = 2;
  // Long arguments (an async source of pieces) go as they come: each part as soon as it is
  // full, the first naming the command, so that one which reads its arguments as they come
  // begins on them while the page writes the rest; the core gathers the whole text for any
  // other. Their number is told with the call; a source that fails ends the call with none,
  // which gives the core's side up.
  const streamArguments = async (name, source) => {
    const call = ++lastCall;
    const writer = partWriter();
    const underWay = [];
    let sent = 0;
    const sendPart = async (part) => {
      underWay.push(send('kr_parts', sent === 0 ? ['stream', call, 0, part, name] : ['stream', call, sent, part]));
      sent++;
      if (underWay.length >= PARTS_UNDER_WAY) await underWay.shift();
    };
    let whole = '';
    try {
      for await (const pieces of source) {
        for (const piece of pieces) {
          for (const part of writer.add(piece)) await sendPart(part);
        }
      }
      const last = writer.end();
      // A text that never filled a part goes as one call, as a short text always does.
      if (sent === 0) whole = last.join('');
      else for (const part of last) await sendPart(part);
      await Promise.all(underWay);
    } catch (reason) {
      for (const part of underWay) part.catch(() => {});
      if (sent > 0) send('kr', [name, call, 0]).catch(() => {});
      throw reason;
    }
    return sent === 0 ? send('kr', [name, whole]) : send('kr', [name, call, sent]);
  };
  // The answer comes back as one JSON text, or, when it is long, as [reply, pieces]: the
  // pieces are read one per message and parsed one at a time. The first is the value with its
  // long arrays left empty, each further one [path, rows], the next rows of the array at that
  // path of keys.
  // The next piece is asked for before this one is parsed, so that the core's answer crosses
  // while the page parses.
  const readPieces = async (reply, count) => {
    const ask = (index) => (index < count ? send('kr_parts', ['reply', reply, index]) : null);
    const value = JSON.parse(await ask(0));
    let next = ask(1);
    try {
      for (let index = 1; index < count; index++) {
        const answer = await next;
        next = ask(index + 1);
        const [path, rows] = JSON.parse(answer);
        let target = value;
        for (const key of path) target = target !== null && typeof target === 'object' && Object.hasOwn(target, key) ? target[key] : undefined;
        if (!Array.isArray(target) || !Array.isArray(rows)) throw `piece ${index} of reply ${reply} does not continue a list of the reply`;
        for (const row of rows) target.push(row);
      }
    } catch (reason) {
      // The piece asked for ahead is refused too once the reply is given up.
      next?.catch(() => {});
      throw reason;
    }
    return value;
  };
  const readAnswer = (answer) => {
    if (answer === undefined || answer === null) return null;
    if (Array.isArray(answer)) return readPieces(answer[0], answer[1]);
    return JSON.parse(answer);
  };
  // A command's arguments as a source of pieces: one still being written as it is, one written
  // already (whole, or as its pieces) or still an object as a source that yields once.
  const sourceOf = (args) => {
    if (args !== null && typeof args === 'object' && Symbol.asyncIterator in args) return args;
    if (typeof args === 'string') return [[args]];
    if (Array.isArray(args)) return [args];
    return [[JSON.stringify(args ?? {})]];
  };
  const shellCall = async (op, args) => readAnswer(await send('kr_shell', [op, JSON.stringify(args ?? {})]));
  const host = {
    invoke: async (command, args) => readAnswer(await streamArguments(command, sourceOf(args))),
    shell: shellCall,
    log: (level, text) => shellCall('log', { level, text }).then(() => undefined),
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
