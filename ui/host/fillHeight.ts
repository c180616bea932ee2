// Gives an element the height from its top to the bottom of the window, kept so as the window
// or the content above it changes (a top bar that wraps at a larger text size), so that a
// screen's panes can share the window's height instead of growing with their content.

export function fillWindowHeight(element: HTMLElement): { destroy: () => void } {
  const fit = () => {
    const top = element.getBoundingClientRect().top + window.scrollY;
    element.style.height = `${Math.max(0, window.innerHeight - top)}px`;
  };
  // The body's size changes with whatever above the element grows or shrinks.
  const observer = new ResizeObserver(fit);
  observer.observe(document.body);
  window.addEventListener('resize', fit);
  fit();
  return {
    destroy: () => {
      observer.disconnect();
      window.removeEventListener('resize', fit);
    },
  };
}
