// The way to the crew server, shared by the reports, the polls, the MAYDAY and
// the rules: its addresses, the POST every report and call is, the lights its
// answers set, and bodies read no further than the page can take.
/* global state, setDot */
/* exported apiAddress, postInit, showTokenVerdict, boundedText */
'use strict';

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
  setDot('#pVps', 'ok');
  setDot('#pTok', status === 401 || status === 403 ? 'bad' : 'ok');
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
