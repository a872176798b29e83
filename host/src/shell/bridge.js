// window.quorvane: the page's one way to the host. Installed before the page's
// own script runs.
(() => {
  'use strict';
  const handler = window.webkit.messageHandlers.quorvane;
  const listeners = new Map();

  // Arguments cross as JSON text: a function or another non-serialisable value
  // in them would otherwise leave the call unanswered.
  function invoke(command, args) {
    let json;
    try {
      json = JSON.stringify(args ?? {});
    } catch (error) {
      return Promise.reject(error);
    }
    return handler.postMessage(String(command) + '\n' + json);
  }

  function listen(event, callback) {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = (e) => callback(e);
    listeners.get(name).add(entry);
    return Promise.resolve(() => listeners.get(name).delete(entry));
  }

  // The host sends a batch of payloads in one evaluation; each goes to every
  // listener in order. A throwing listener must not cost the others their lines.
  function emit(event, payloads) {
    const set = listeners.get(event);
    if (!set) return;
    // A listener removed during the batch gets no further lines; one added
    // during it starts with the next batch.
    const callbacks = [...set];
    for (const payload of payloads) {
      for (const callback of callbacks) {
        if (!set.has(callback)) continue;
        try {
          callback({ event, payload });
        } catch (error) {
          console.error(error);
        }
      }
    }
  }
  // The host sends a batch as one text of lines, not as script: splitting it
  // costs the engine far less than lexing a megabyte of string literals or
  // parsing the same as JSON.
  const split = String.prototype.split;
  Object.defineProperty(window, '__quorvane_emit_lines', {
    value: (event, payloadLines) => emit(event, split.call(payloadLines, '\n')),
  });

  const updaterCheck = async () => {
    const update = await invoke('updater.check');
    if (!update) return null;
    return { ...update, downloadAndInstall: () => invoke('updater.download_and_install') };
  };

  Object.defineProperty(window, 'quorvane', {
    value: Object.freeze({
      invoke,
      listen,
      autostart: Object.freeze({
        isEnabled: () => invoke('autostart.is_enabled'),
        enable: () => invoke('autostart.enable'),
        disable: () => invoke('autostart.disable'),
      }),
      dialog: Object.freeze({ open: (options) => invoke('dialog.open', options ?? {}) }),
      opener: Object.freeze({ openUrl: (url) => invoke('opener.open_url', { url }) }),
      process: Object.freeze({
        exit: (code) => invoke('process.exit', { code: code ?? 0 }),
        relaunch: () => invoke('process.relaunch'),
      }),
      updater: Object.freeze({ check: updaterCheck }),
    }),
  });
})();
