// Links meant for a new window (target "_blank", or Ctrl/Shift held) to web,
// mail or phone addresses open in the user's own programs; the web view itself
// shows only the program's page. Registered on window, so it sees the click
// after the page's own handlers.
(() => {
  'use strict';
  const schemes = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event
      .composedPath()
      .find((node) => node instanceof HTMLAnchorElement && node.hasAttribute('href'));
    if (!anchor) return;
    if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(anchor.href);
    } catch {
      return;
    }
    if (!schemes.has(url.protocol)) return;
    event.preventDefault();
    window.quorvane.opener.openUrl(url.href).catch((error) => console.error(error));
  });
})();
