// The screens and their addresses under /app. The desktop window opens index.html, outside
// that prefix, so there the address is never read or written and back and forward change
// nothing; the addresses matter when the bundle is served under /app.

export const Screen = {
  Home: 'home',
  Play: 'play',
  Setup: 'setup',
  Review: 'review',
  Transcribe: 'transcribe',
  Settings: 'settings',
} as const;
export type Screen = (typeof Screen)[keyof typeof Screen];

const SCREENS: readonly string[] = Object.values(Screen);
const PREFIX = '/app';

/** What routing needs of the page's window; the real one by default. */
export interface RouteWindow {
  location: { pathname: string; search: string };
  history: { pushState(data: unknown, unused: string, url: string): void; replaceState(data: unknown, unused: string, url: string): void };
  addEventListener(type: 'popstate', listener: () => void): void;
  removeEventListener(type: 'popstate', listener: () => void): void;
}

function pageWindow(): RouteWindow | undefined {
  return typeof window === 'undefined' ? undefined : window;
}

export function inAppRoute(win: RouteWindow | undefined = pageWindow()): boolean {
  return win !== undefined && win.location.pathname.startsWith(PREFIX);
}

export function screenFromPath(win: RouteWindow | undefined = pageWindow()): Screen | null {
  if (!win || !inAppRoute(win)) return null;
  const rest = win.location.pathname.slice(PREFIX.length).replace(/^\/+|\/+$/g, '');
  if (rest === '') return Screen.Home;
  return SCREENS.includes(rest) ? (rest as Screen) : null;
}

export function screenPath(screen: Screen): string {
  return screen === Screen.Home ? `${PREFIX}/` : `${PREFIX}/${screen}`;
}

export function syncScreenPath(screen: Screen, mode: 'push' | 'replace', win: RouteWindow | undefined = pageWindow()): void {
  if (!win || !inAppRoute(win)) return;
  const target = screenPath(screen);
  if (win.location.pathname === target) return;
  const url = target + win.location.search;
  if (mode === 'push') win.history.pushState(null, '', url);
  else win.history.replaceState(null, '', url);
}

/** Follows back and forward moves to valid screen paths; answers the function that stops. */
export function watchScreenPath(onScreen: (screen: Screen) => void, win: RouteWindow | undefined = pageWindow()): () => void {
  if (!win || !inAppRoute(win)) return () => {};
  const listener = (): void => {
    const screen = screenFromPath(win);
    if (screen) onScreen(screen);
  };
  win.addEventListener('popstate', listener);
  return () => win.removeEventListener('popstate', listener);
}
