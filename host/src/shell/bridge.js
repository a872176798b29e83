// window.quorvane: the page's one way to the host. Installed before the page's
// own script runs.
(() => {
  'use strict';
  const listeners = new Map();
  // Per event, the batches that came before any listener: [{ text, delivered }].
  const held = new Map();
  const split = String.prototype.split;
  const parse = JSON.parse;
  // The number of the last batch run in this document, and the batches run and
  // not yet kept: one posted again (a late "ready", a repeated post) is
  // confirmed again, once the first is kept, but not run again.
  let lastBatch = 0;
  const unkept = new Map();
  // The host's commands, {"<wire name>": "<page name>"}, told by the host in
  // front of this script (CommandTable::page_names_json).
  const commands = window.__quorvane_commands;
  delete window.__quorvane_commands;
  const hasOwn = Object.prototype.hasOwnProperty;

  // One protocol for both shells. A call carries a number its answer names, and
  // a batch arrives as a message the page confirms once it has kept it, so the
  // host sends no more than the page can take:
  //   page -> host  "ready", "call\n<id>\n<wire name>\n<arguments as JSON>",
  //                 "taken\n<batch>"
  //   host -> page  {id, ok} or {id, err}, "<event>\n<batch>\n<payload lines>"
  // Only the port differs. WebView2 carries messages both ways
  // (window.chrome.webview). WebKitGTK carries them to the host (its message
  // handler), and the host hands its own to window.__quorvane_host: as text,
  // or as JSON text to parse.
  function hostPort(receive) {
    const handler = window.webkit?.messageHandlers?.quorvane;
    if (!handler) {
      const webview = window.chrome.webview;
      webview.addEventListener('message', ({ data }) => receive(data));
      return webview.postMessage.bind(webview);
    }
    // Nothing returned: the host's evaluation ends as soon as the message is in.
    Object.defineProperty(window, '__quorvane_host', {
      value: Object.freeze({
        text: (text) => { receive(text); },
        json: (text) => { receive(parse(text)); },
      }),
    });
    return handler.postMessage.bind(handler);
  }

  const pending = new Map();
  let lastId = 0;
  const post = hostPort((data) => {
    if (typeof data === 'string') {
      const batch = splitBatch(data);
      if (!batch) return;
      const confirm = () => post('taken\n' + batch.number);
      let kept;
      try {
        kept = takeBatch(batch);
      } finally {
        if (kept) kept.then(confirm);
        else confirm();
      }
      return;
    }
    const call = data && pending.get(data.id);
    if (!call) return;
    pending.delete(data.id);
    if ('err' in data) call.reject(new Error(data.err));
    else call.resolve(data.ok);
  });

  function send(message) {
    return new Promise((resolve, reject) => {
      const id = ++lastId;
      pending.set(id, { resolve, reject });
      post('call\n' + id + '\n' + message);
    });
  }

  // Arguments cross as JSON text: a function or another non-serialisable value
  // in them would otherwise leave the call unanswered. A name the host does
  // not have is refused here, as the host would.
  function invoke(command, args) {
    const name = String(command);
    if (!hasOwn.call(commands, name)) return Promise.reject(new Error('unknown command ' + name));
    let json;
    try {
      json = JSON.stringify(args ?? {});
    } catch (error) {
      return Promise.reject(error);
    }
    return send(name + '\n' + json);
  }

  function listen(event, callback) {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = (e) => callback(e);
    listeners.get(name).add(entry);
    const waiting = held.get(name) ?? [];
    held.delete(name);
    for (const { text, delivered } of waiting) {
      const taking = emitText(name, text);
      if (taking) taking.then(delivered);
      else delivered();
    }
    return Promise.resolve(() => listeners.get(name).delete(entry));
  }

  // "<event>\n<batch number>\n<payload lines>", as the host posts a batch.
  function splitBatch(data) {
    const first = data.indexOf('\n');
    const second = data.indexOf('\n', first + 1);
    if (first < 0 || second < 0) return null;
    return { event: data.slice(0, first), number: data.slice(first + 1, second), text: data.slice(second + 1) };
  }

  // Runs a batch once in this document; the result settles once its listeners
  // have kept what they made of it (undefined: kept already).
  function takeBatch({ event, number, text }) {
    const count = Number(number);
    if (count <= lastBatch) return unkept.get(count);
    lastBatch = count;
    const kept = emitText(event, text);
    if (!kept) return undefined;
    unkept.set(count, kept);
    kept.then(() => unkept.delete(count));
    return kept;
  }

  // The host sends a batch of payloads at once, as one text of lines, not as
  // script: splitting it costs the engine far less than lexing a megabyte of
  // string literals or parsing the same as JSON. Each payload goes to every
  // listener in order. A throwing listener must not cost the others their lines.
  // Lines an earlier run reported already carry `replay: true`; each line
  // carries `place`, its log and where it ends in it, which names the reports
  // made of it; the last line carries `position`, where the log stands behind
  // it, for the page to hand back with the reports it made of the batch. A
  // listener that keeps what it made of a line later returns a promise: the
  // batch counts as kept once all such promises have settled, and the host
  // gives it up only then.
  function emit(event, parts, batch) {
    const set = listeners.get(event);
    if (!set) return undefined;
    // A listener removed during the batch gets no further lines; one added
    // during it starts with the next batch.
    const callbacks = [...set];
    const last = parts.length - 1;
    const position = { log: batch.log, offset: batch.offset };
    const keeping = [];
    for (let i = 1; i <= last; i += 1) {
      const message = {
        event,
        payload: parts[i],
        replay: i <= batch.replay,
        place: { log: batch.log, offset: batch.ends[i - 1] },
        position: i === last ? position : null,
      };
      for (const callback of callbacks) {
        if (!set.has(callback)) continue;
        try {
          const kept = callback(message);
          if (typeof kept?.then === 'function') keeping.push(kept);
        } catch (error) {
          console.error(error);
        }
      }
    }
    return keeping.length ? Promise.allSettled(keeping).then(() => undefined) : undefined;
  }

  function emitOne(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const callback of [...set]) {
      try {
        callback({ event, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  // A batch's text: its first line says what the batch is (log_line_queue.h,
  // history_line_events.h), the lines after it are the payloads. A batch saying that the watcher moved
  // to another channel's log tells the "log-switch" listeners which channel.
  // A batch of an event nobody listens to yet waits for its first listener,
  // and the host learns that it was kept only after that (the promise): after
  // a reload the host's watcher runs on while the new page still loads its
  // settings and rules.
  function emitText(event, text) {
    if (!listeners.get(event)?.size) {
      return new Promise((delivered) => {
        if (!held.has(event)) held.set(event, []);
        held.get(event).push({ text, delivered });
      });
    }
    if (event === 'history-lines') return emitImported(event, text);
    // Any other event but the log's lines carries one JSON payload.
    if (event !== 'log-line') {
      emitOne(event, parse(text));
      return undefined;
    }
    const parts = split.call(text, '\n');
    const batch = parse(parts[0]);
    if (typeof batch.switched === 'string') emitOne('log-switch', batch.switched);
    return emit(event, parts, batch);
  }

  // A batch of an old log's lines goes to each listener whole, as
  // { fp, path, channel, log, logs, lines: [[offset, text], ...], last }. A
  // listener that answers with a promise holds the batch until it settles: the
  // host sends the next batches only once this one is taken.
  function emitImported(event, text) {
    const parts = split.call(text, '\n');
    const batch = parse(parts[0]);
    const lines = [];
    for (let i = 1; i < parts.length; i += 1) lines.push([batch.ends[i - 1], parts[i]]);
    const payload = {
      fp: batch.log, path: batch.path, channel: batch.channel,
      log: batch.index, logs: batch.logs, lines, last: batch.last,
    };
    const waiting = [];
    for (const callback of [...listeners.get(event)]) {
      try {
        const answer = callback({ event, payload });
        if (typeof answer?.then === 'function') waiting.push(answer);
      } catch (error) {
        console.error(error);
      }
    }
    if (!waiting.length) return undefined;
    return Promise.allSettled(waiting).then(() => undefined);
  }

  // window.quorvane: invoke and listen, and each command under its page name,
  // "autostart.isEnabled" as quorvane.autostart.isEnabled(args).
  function facade() {
    const root = { invoke, listen };
    for (const [wire, pageName] of Object.entries(commands)) {
      const parts = pageName.split('.');
      const last = parts.pop();
      let group = root;
      for (const part of parts) group = group[part] ??= {};
      group[last] = (args) => invoke(wire, args);
    }
    const freeze = (object) => {
      for (const value of Object.values(object)) if (typeof value === 'object') freeze(value);
      return Object.freeze(object);
    };
    return freeze(root);
  }

  Object.defineProperty(window, 'quorvane', { value: facade() });

  // Before this the host posts nothing: what reaches a document that is not
  // there yet is lost without a word.
  post('ready');
})();
