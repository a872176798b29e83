// The way to the crew server, shared by the reports, the polls, the MAYDAY and
// the rules: its addresses, the POST every report and call is, the lights its
// answers set, and bodies read no further than the page can take.
/* global state, setDot, $, HOSTED */
/* exported fetchWithin, apiAddress, postInit, showTokenVerdict, showTokenRefused, showServerReached,
   CERTIFICATE_CHECK_MS, certificateCheck, showServerUnreached, showBesideLight, boundedText */
'use strict';

// The web engine keeps at most six connections per host, and a request the
// server took and never answers would hold one for good: every request to the
// crew server ends by a deadline, and the reports leave room for the polls.

// One request that ends within `withinMs`. `read(res)` takes what is wanted of
// the answer in the same time; what it leaves is cancelled with the request.
// The web engine takes a body in as fast as it comes, whatever the page reads
// of it, until the request is ended: an answer without end holds its connection
// and the network process's memory no longer than the deadline. Resolves to
// the answer and what `read` gave; rejects as fetch does (an AbortError past
// the deadline).
async function fetchWithin(withinMs, url, init, read = () => null) {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), Math.max(0, withinMs));
  try {
    const res = await fetch(url, { ...init, signal: abort.signal });
    return { res, value: await read(res) };
  } finally {
    clearTimeout(timer);
    abort.abort();
  }
}

function apiAddress(path) {
  // The stored address is used as it is; only the crew menu trims slashes.
  return state.cfg.base + path;
}

function postInit(body) {
  return {
    method: 'POST',
    // A redirected POST comes back as a GET (a server moving http to https does
    // this): its 200 would pass for an accepted report or MAYDAY that never arrived.
    redirect: 'error',
    headers: { 'Content-Type': 'application/json', 'Authorization': 'Bearer ' + state.cfg.token },
    body,
  };
}

// A reply came: the server is there. 401 and 403 say the token is refused.
function showTokenVerdict(status) {
  showServerReached();
  showTokenRefused(status === 401 || status === 403);
}

// The Token light, with the words beside it while the token is refused.
function showTokenRefused(refused) {
  setDot('#pTok', refused ? 'bad' : 'ok');
  showBesideLight('pTokWhy', refused ? 'Token abgelehnt' : '');
}

function showServerReached() {
  setDot('#pVps', 'ok');
  showBesideLight('pVpsWhy', '');
}

// No reply. The engine's error does not tell a certificate the system refuses
// from a server that is not there ("Load failed" for both); the host's own
// HTTPS client, on the same system's trust, does: asked at most once a minute
// while requests to an https server fail, its word shows beside the light.
const CERTIFICATE_CHECK_MS = 60000;
const certificateCheck = { underWay: false, last: -Infinity };

function showServerUnreached() {
  setDot('#pVps', 'bad');
  if (!HOSTED || !/^https:/i.test(state.cfg.base) || certificateCheck.underWay ||
      performance.now() - certificateCheck.last < CERTIFICATE_CHECK_MS) return;
  certificateCheck.underWay = true;
  certificateCheck.last = performance.now();
  window.quorvane.invoke('server_certificate', { url: apiAddress('/') })
    .then((answer) => {
      // A reply that came meanwhile has the last word.
      const stillUnreached = document.querySelector('#pVps').classList.contains('bad');
      if (answer === 'untrusted' && stillUnreached) showBesideLight('pVpsWhy', 'Zertifikat nicht vertrauenswürdig');
    }, (err) => console.warn('certificate not checked:', err))
    .finally(() => (certificateCheck.underWay = false));
}

function showBesideLight(id, text) {
  const field = $(id);
  if (field.textContent !== text) field.textContent = text;
}

// The body as text, or null when it is larger than maxBytes: then reading stops
// at once, whether the server announced the size or streams without end.
async function boundedText(res, maxBytes) {
  if (!res.body) return '';
  if (Number(res.headers.get('Content-Length')) > maxBytes) {
    res.body.cancel().catch(() => {});
    return null;
  }
  const reader = res.body.getReader();
  const chunks = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return new Blob(chunks).text();
    size += value.byteLength;
    if (size > maxBytes) {
      reader.cancel().catch(() => {});
      return null;
    }
    chunks.push(value);
  }
}
