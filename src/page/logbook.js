// The "Logbuch" view beside the live feed: the pilot's sessions kept on this
// machine, a chart of events per day, one session's events (filtered, searched,
// a page at a time, exported as CSV) and clearing it all. The host holds the
// logbook and answers each look from it; the page keeps only what it shows.
/* global LABEL, $, HOSTED, errorText, textSpan, shownText, askQuestion */
/* exported LOGBOOK_PAGE_EVENTS, LOGBOOK_PAGE_SESSIONS, LOGBOOK_CHART_DAYS, LOGBOOK_SEARCH_DELAY_MS,
   CHART_SCRIPT, CHART_STYLE, TYPE_COLOURS, NUMBER_FORMAT, SESSION_DATE, EVENT_TIME, CHART_DAY,
   CHART_DAY_LONG, logbook, typeLabel, logbookMessage, showView, askHost, refreshLogbook,
   loadSessions, loadMoreSessions, durationText, countChips, cell, drawSessions, showSession,
   closeSession, toggleType, searchLater, turnPage, shownSelection, loadEvents, drawEvents,
   exportShown, CLEAR_QUESTION, askClearLogbook, clearLogbook, loadChartLibrary, localDayStart, dayKey, chartData,
   drawChart */
'use strict';

const LOGBOOK_PAGE_EVENTS = 200;
const LOGBOOK_PAGE_SESSIONS = 50;
const LOGBOOK_CHART_DAYS = 42;
// Typing waits this long for the next key before the search goes to the host.
const LOGBOOK_SEARCH_DELAY_MS = 250;
// The chart library, loaded when the logbook is first shown: the live feed,
// which runs for hours, does without it.
const CHART_SCRIPT = 'vendor/uPlot.iife.min.js';
const CHART_STYLE = 'vendor/uPlot.min.css';

// The chart's colour per type, from the dashboard's own; others take --mut.
const TYPE_COLOURS = {
  jump_target: '#39c6e6',
  jump_arrived: '#2b8fb0',
  region: '#9b7be6',
  spawn: '#48d597',
  vehicle: '#4f7de6',
  death: '#e0556b',
  thirtyk: '#e6b339',
  loot: '#e68a39',
  mission: '#d6d65a',
  mayday: '#ff8fa3',
};

const NUMBER_FORMAT = new Intl.NumberFormat('de-DE');
const SESSION_DATE = new Intl.DateTimeFormat('de-DE', {
  weekday: 'short', day: '2-digit', month: '2-digit', year: 'numeric', hour: '2-digit', minute: '2-digit',
});
const EVENT_TIME = new Intl.DateTimeFormat('de-DE', {
  day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit',
});
const CHART_DAY = new Intl.DateTimeFormat('de-DE', { day: '2-digit', month: '2-digit' });
const CHART_DAY_LONG = new Intl.DateTimeFormat('de-DE', { weekday: 'short', day: '2-digit', month: '2-digit', year: 'numeric' });

const logbook = {
  view: 'live',
  sessions: [],
  // The session whose events are shown, and what of them: the types picked
  // (none: all), the searched text, the first event of the page.
  session: null,
  types: new Set(),
  text: '',
  from: 0,
  total: 0,
  // Numbers the looks: an answer to an older one is dropped (typing fast).
  asked: 0,
  searchTimer: null,
  chart: null,
  chartLibrary: null,
};

function typeLabel(type) {
  return Object.hasOwn(LABEL, type) ? LABEL[type] : type;
}

function logbookMessage(text) {
  $('lbMsg').textContent = text;
}

function showView(view) {
  logbook.view = view;
  const onLogbook = view === 'logbook';
  $('feed').hidden = onLogbook;
  $('logbook').hidden = !onLogbook;
  for (const [id, on] of [['viewLive', !onLogbook], ['viewLogbook', onLogbook]]) {
    $(id).classList.toggle('on', on);
    $(id).setAttribute('aria-pressed', String(on));
  }
  if (onLogbook) refreshLogbook();
}

async function askHost(command, args) {
  if (!HOSTED) throw new Error('nur im Client');
  return window.quorvane.invoke(command, args);
}

// Everything the view shows, asked for again (after an import, a clear, or
// when the view is opened).
async function refreshLogbook() {
  if (!HOSTED) {
    logbookMessage('Das Logbuch führt der Client auf dem Rechner des Piloten; die Vorschau hat keins.');
    return;
  }
  await Promise.all([loadSessions(), drawChart()]);
  if (logbook.session) {
    const again = logbook.sessions.find((session) => session.fp === logbook.session.fp);
    if (again) showSession(again, { keepFilter: true });
    else closeSession();
  }
}

// ---------------------------------------------------------------- sessions

async function loadSessions(older = false) {
  const last = logbook.sessions.at(-1);
  const args = { limit: LOGBOOK_PAGE_SESSIONS };
  if (older && last && Number.isFinite(last.first)) args.before = last.first;
  let sessions;
  try {
    sessions = await askHost('history_sessions', args);
  } catch (err) {
    logbookMessage('Logbuch nicht lesbar: ' + errorText(err));
    return;
  }
  if (!Array.isArray(sessions)) sessions = [];
  logbook.sessions = older ? logbook.sessions.concat(sessions) : sessions;
  $('lbMoreSessions').hidden = sessions.length < LOGBOOK_PAGE_SESSIONS;
  drawSessions();
}

function loadMoreSessions() {
  return loadSessions(true);
}

function durationText(first, last) {
  if (!Number.isFinite(first) || !Number.isFinite(last)) return '—';
  const minutes = Math.round((last - first) / 60000);
  if (minutes < 1) return 'unter 1 min';
  if (minutes < 60) return minutes + ' min';
  return Math.floor(minutes / 60) + ' h ' + String(minutes % 60).padStart(2, '0') + ' min';
}

// A session's counts, most first, as small labelled numbers.
function countChips(counts, className) {
  const entries = Object.entries(counts && typeof counts === 'object' ? counts : {})
    .filter(([, n]) => Number.isInteger(n) && n > 0)
    .sort(([a, x], [b, y]) => y - x || (a < b ? -1 : 1));
  return entries.map(([type, n]) => {
    const chip = textSpan(className + ' kind-' + type, typeLabel(type) + ' ' + NUMBER_FORMAT.format(n));
    chip.dataset.type = type;
    return chip;
  });
}

function cell(content) {
  const td = document.createElement('td');
  if (typeof content === 'string') td.textContent = content;
  else td.append(...content);
  return td;
}

function drawSessions() {
  const box = $('lbSessions');
  if (logbook.sessions.length === 0) {
    box.replaceChildren(textSpan('mut', 'Noch keine Sitzung im Logbuch. Was der Bordfunk zeigt, landet hier; ältere Abende holt „Alte Logs einlesen“.'));
    return;
  }
  const table = document.createElement('table');
  table.className = 'lb-table';
  const head = table.createTHead().insertRow();
  for (const title of ['Datum', 'Kanal', 'Dauer', 'Pilot', 'Events']) head.append(Object.assign(document.createElement('th'), { textContent: title }));
  const body = table.createTBody();
  for (const session of logbook.sessions) {
    const row = body.insertRow();
    row.className = 'lb-row' + (logbook.session?.fp === session.fp ? ' on' : '');
    row.tabIndex = 0;
    row.dataset.fp = String(session.fp);
    row.append(
      cell(Number.isFinite(session.first) ? SESSION_DATE.format(new Date(session.first)) : '—'),
      cell(shownText(session.channel, 20) || '—'),
      cell(durationText(session.first, session.last)),
      cell(Array.isArray(session.handles) && session.handles.length ? session.handles.map((h) => shownText(h, 40)).join(', ') : '—'),
      // Spaces between the numbers: the row's text reads right when copied.
      cell([textSpan('lb-total', NUMBER_FORMAT.format(Number(session.total) || 0)),
        ...countChips(session.counts, 'lb-count').flatMap((chip) => [' ', chip])]),
    );
    row.onclick = () => showSession(session);
    row.onkeydown = (event) => {
      if (event.key === 'Enter') showSession(session);
    };
  }
  box.replaceChildren(table);
}

// ---------------------------------------------------------------- one session's events

function showSession(session, { keepFilter = false } = {}) {
  logbook.session = session;
  if (!keepFilter) {
    logbook.types.clear();
    logbook.text = '';
    logbook.from = 0;
    $('lbText').value = '';
  }
  for (const row of $('lbSessions').querySelectorAll('.lb-row')) row.classList.toggle('on', row.dataset.fp === String(session.fp));
  const when = Number.isFinite(session.first) ? SESSION_DATE.format(new Date(session.first)) : 'ohne Zeit';
  const who = Array.isArray(session.handles) && session.handles.length ? ' · ' + session.handles.map((h) => shownText(h, 40)).join(', ') : '';
  $('lbSessionTitle').textContent = 'Sitzung ' + when + ' · ' + (shownText(session.channel, 20) || '—') + who;
  const chips = countChips(session.counts, 'lb-type').map((chip) => {
    const button = document.createElement('button');
    button.className = chip.className;
    button.textContent = chip.textContent;
    button.setAttribute('aria-pressed', String(logbook.types.has(chip.dataset.type)));
    button.onclick = () => toggleType(chip.dataset.type, button);
    return button;
  });
  $('lbTypes').replaceChildren(...chips);
  $('lbSession').hidden = false;
  return loadEvents();
}

function closeSession() {
  logbook.session = null;
  $('lbSession').hidden = true;
}

function toggleType(type, button) {
  if (logbook.types.has(type)) logbook.types.delete(type);
  else logbook.types.add(type);
  button.setAttribute('aria-pressed', String(logbook.types.has(type)));
  logbook.from = 0;
  loadEvents();
}

function searchLater() {
  clearTimeout(logbook.searchTimer);
  logbook.searchTimer = setTimeout(() => {
    logbook.text = $('lbText').value.trim();
    logbook.from = 0;
    loadEvents();
  }, LOGBOOK_SEARCH_DELAY_MS);
}

function turnPage(step) {
  const next = logbook.from + step * LOGBOOK_PAGE_EVENTS;
  if (next < 0 || next >= logbook.total) return;
  logbook.from = next;
  loadEvents();
}

// What the shown events are, as the host's commands take it.
function shownSelection() {
  const selection = { fp: logbook.session.fp };
  if (logbook.types.size) selection.types = [...logbook.types];
  if (logbook.text) selection.text = logbook.text;
  return selection;
}

async function loadEvents() {
  if (!logbook.session) return;
  const asked = ++logbook.asked;
  let answer;
  try {
    answer = await askHost('history_events', { ...shownSelection(), from: logbook.from, limit: LOGBOOK_PAGE_EVENTS });
  } catch (err) {
    if (asked === logbook.asked) logbookMessage('Events nicht lesbar: ' + errorText(err));
    return;
  }
  if (asked !== logbook.asked) return;
  const events = Array.isArray(answer?.events) ? answer.events : [];
  logbook.total = Number.isInteger(answer?.total) ? answer.total : events.length;
  drawEvents(events);
}

function drawEvents(events) {
  const table = document.createElement('table');
  table.className = 'lb-table lb-event-table';
  const head = table.createTHead().insertRow();
  for (const title of ['Zeit', 'Typ', 'Ort / Details', 'Pilot']) head.append(Object.assign(document.createElement('th'), { textContent: title }));
  const body = table.createTBody();
  for (const ev of events) {
    const row = body.insertRow();
    row.className = 'kind-' + ev.type;
    row.append(
      cell(Number.isFinite(ev.time) ? EVENT_TIME.format(new Date(ev.time)) : '—'),
      cell([textSpan('ty', typeLabel(String(ev.type)))]),
      cell(shownText(ev.loc || ev.detail || '', 500)),
      cell(shownText(ev.player || '', 40)),
    );
  }
  const box = $('lbEvents');
  if (events.length === 0) box.replaceChildren(textSpan('mut', logbook.total ? '' : 'Keine Events für diese Auswahl.'));
  else box.replaceChildren(table);
  const first = events.length ? logbook.from + 1 : 0;
  $('lbPage').textContent = 'Events ' + NUMBER_FORMAT.format(first) + '–' + NUMBER_FORMAT.format(logbook.from + events.length) +
    ' von ' + NUMBER_FORMAT.format(logbook.total);
  $('lbPrev').disabled = logbook.from === 0;
  $('lbNext').disabled = logbook.from + LOGBOOK_PAGE_EVENTS >= logbook.total;
}

// ---------------------------------------------------------------- export and clear

async function exportShown() {
  if (!logbook.session) return;
  const dialog = window.quorvane?.dialog;
  if (typeof dialog?.save !== 'function') {
    logbookMessage('Export nicht möglich: kein Dateidialog verfügbar');
    return;
  }
  const day = Number.isFinite(logbook.session.first) ? new Date(logbook.session.first) : new Date();
  const name = 'logbuch-' + day.getFullYear() + '-' + String(day.getMonth() + 1).padStart(2, '0') + '-' +
    String(day.getDate()).padStart(2, '0') + '.csv';
  try {
    const path = await dialog.save({ defaultPath: name, filters: [{ name: 'CSV', extensions: ['csv'] }] });
    if (typeof path !== 'string' || !path) return;
    const answer = await askHost('history_export', { ...shownSelection(), path });
    const written = Number.isInteger(answer?.written) ? answer.written : 0;
    logbookMessage(NUMBER_FORMAT.format(written) + (written === 1 ? ' Event' : ' Events') + ' exportiert nach ' + path);
  } catch (err) {
    logbookMessage('Export fehlgeschlagen: ' + errorText(err));
  }
}

const CLEAR_QUESTION = 'Das ganze Logbuch löschen? Alle Sitzungen und Events im Logbuch dieses Rechners ' +
  'sind dann weg. Berichte an die Crew bleiben, wie sie sind.';

async function askClearLogbook() {
  if (await askQuestion(CLEAR_QUESTION)) await clearLogbook();
}

async function clearLogbook() {
  try {
    await askHost('history_clear', {});
  } catch (err) {
    logbookMessage('Löschen fehlgeschlagen: ' + errorText(err));
    return;
  }
  closeSession();
  logbookMessage('Logbuch gelöscht.');
  await refreshLogbook();
}

// ---------------------------------------------------------------- chart

function loadChartLibrary() {
  logbook.chartLibrary ??= new Promise((resolve, reject) => {
    const style = document.createElement('link');
    style.rel = 'stylesheet';
    style.href = CHART_STYLE;
    document.head.append(style);
    const script = document.createElement('script');
    script.src = CHART_SCRIPT;
    // A script that throws while it runs still "loads".
    script.onload = () => (typeof window.uPlot === 'function' ? resolve(window.uPlot) : reject(new Error(CHART_SCRIPT + ' did not run')));
    script.onerror = () => reject(new Error(CHART_SCRIPT + ' not loaded'));
    document.head.append(script);
  });
  return logbook.chartLibrary;
}

function localDayStart(date) {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate());
}

function dayKey(date) {
  return date.getFullYear() + '-' + String(date.getMonth() + 1).padStart(2, '0') + '-' + String(date.getDate()).padStart(2, '0');
}

// The last LOGBOOK_CHART_DAYS days up to today (x in seconds, as the chart
// takes time), a count per type and day, the types in the feed's order.
function chartData(days) {
  const byDay = new Map(days.filter((d) => d && typeof d.day === 'string').map((d) => [d.day, d.counts || {}]));
  const today = localDayStart(new Date());
  const x = [];
  const keys = [];
  for (let back = LOGBOOK_CHART_DAYS - 1; back >= 0; back -= 1) {
    const day = new Date(today.getFullYear(), today.getMonth(), today.getDate() - back);
    x.push(day.getTime() / 1000);
    keys.push(dayKey(day));
  }
  const seen = new Set();
  for (const counts of byDay.values()) for (const type of Object.keys(counts)) seen.add(type);
  const order = Object.keys(LABEL);
  const types = [...seen].sort((a, b) => {
    const ia = order.indexOf(a);
    const ib = order.indexOf(b);
    return (ia < 0 ? order.length : ia) - (ib < 0 ? order.length : ib) || (a < b ? -1 : 1);
  });
  const counts = types.map((type) => keys.map((key) => Number(byDay.get(key)?.[type]) || 0));
  return { x, types, counts };
}

async function drawChart() {
  const box = $('lbChart');
  let days;
  try {
    days = await askHost('history_days', { days: LOGBOOK_CHART_DAYS });
  } catch (err) {
    box.replaceChildren(textSpan('mut', 'Tage nicht lesbar: ' + errorText(err)));
    return;
  }
  const { x, types, counts } = chartData(Array.isArray(days) ? days : []);
  logbook.chart?.destroy();
  logbook.chart = null;
  if (types.length === 0) {
    box.replaceChildren(textSpan('mut', 'Keine Events in den letzten sechs Wochen.'));
    return;
  }
  let uPlot;
  try {
    uPlot = await loadChartLibrary();
  } catch (err) {
    console.warn('chart library:', err);
    box.replaceChildren(textSpan('mut', 'Diagramm nicht verfügbar.'));
    return;
  }
  // Stacked bars: each type's bar stands on those after it, drawn first, so
  // the sums go to the chart and the legend shows each type's own count.
  const stacked = counts.map((_, i) => x.map((__, day) => counts.slice(i).reduce((sum, row) => sum + row[day], 0)));
  const css = getComputedStyle(document.documentElement);
  const mut = css.getPropertyValue('--mut').trim();
  const line = css.getPropertyValue('--line').trim();
  const axis = { stroke: mut, grid: { stroke: line, width: 1 }, ticks: { stroke: line, width: 1 }, font: '11px system-ui, sans-serif' };
  const bars = uPlot.paths.bars({ size: [0.7, 18] });
  box.replaceChildren();
  logbook.chart = new uPlot({
    width: Math.max(300, box.clientWidth),
    height: 200,
    cursor: { drag: { x: false, y: false }, points: { show: false } },
    scales: {
      x: { time: true, range: [x[0] - 43200, x.at(-1) + 43200] },
      y: { range: (_u, _min, max) => [0, Math.max(4, Math.ceil(max * 1.1))] },
    },
    axes: [
      { ...axis, values: (_u, splits) => splits.map((s) => CHART_DAY.format(new Date(s * 1000))) },
      // Numbers as the page writes them, whatever language the web view has.
      { ...axis, size: 44, values: (_u, splits) => splits.map((n) => NUMBER_FORMAT.format(n)) },
    ],
    series: [
      { label: 'Tag', value: (_u, s) => (s === null ? '—' : CHART_DAY_LONG.format(new Date(s * 1000))) },
      ...types.map((type, i) => ({
        label: typeLabel(type),
        stroke: TYPE_COLOURS[type] || mut,
        fill: TYPE_COLOURS[type] || mut,
        width: 0,
        paths: bars,
        points: { show: false },
        value: (_u, _v, _s, day) => (day === null ? '—' : NUMBER_FORMAT.format(counts[i][day])),
      })),
    ],
  }, [x, ...stacked], box);
}

// The chart follows the card's width.
new ResizeObserver(() => {
  const width = $('lbChart').clientWidth;
  if (logbook.chart && width > 0) logbook.chart.setSize({ width: Math.max(300, width), height: 200 });
}).observe($('lbChart'));
