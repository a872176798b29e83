// The crew's branding and the links to its web pages, opened in the browser.
/* global DEPLOY, state, DEFAULT_BRAND, FIXED_CREW, FIXED_CREW_NAME, $, CREW_TAG */
/* exported CREW_PAGES, applyBranding, renderLinks, toggleMenu, openExt */
'use strict';

const CREW_PAGES = [
  ['Command-Center', (crew) => `/guild/${crew}`],
  ['Live-Karte', () => '/static/holotable.html#karte'],
  ['Mein Pilot', (crew) => `/guild/${crew}/pilot/${encodeURIComponent(state.handle || '')}`],
  ['Statistik', (crew) => `/guild/${crew}/statistik`],
  ['News', (crew) => `/guild/${crew}#news`],
  ['Logbuch', (crew) => `/guild/${crew}/logbuch`],
  ['Radio', () => '/radio'],
  ['Crew-Admin', (crew) => `/guild/${crew}/admin`],
];

function applyBranding() {
  const brand = state.cfg.brand || {};
  document.documentElement.style.setProperty('--brand', brand.primary || DEFAULT_BRAND);

  state.cfg.crew = FIXED_CREW;
  state.cfg.crewName = FIXED_CREW_NAME;
  $('crewName').textContent = FIXED_CREW_NAME;
  $('dCrew').textContent = FIXED_CREW_NAME;

  const logoBox = $('logo');
  if (brand.logo) {
    const img = document.createElement('img');
    img.src = brand.logo;
    img.alt = '';
    logoBox.replaceChildren(img);
  } else {
    logoBox.textContent = CREW_TAG;
  }
  renderLinks();
}

function renderLinks() {
  const base = String(state.cfg.base || DEPLOY.crewServer).replace(/\/+$/, '');
  const items = CREW_PAGES.map(([label, pathFor]) => {
    const address = base + pathFor(FIXED_CREW);
    const link = document.createElement('a');
    link.textContent = label;
    link.setAttribute('href', address);
    link.addEventListener('click', (ev) => openExt(ev, address));
    return link;
  });
  $('crewMenu').replaceChildren(...items);
}

function toggleMenu(ev) {
  ev.preventDefault();
  ev.stopPropagation();
  $('crewMenu').classList.toggle('open');
}

function openExt(ev, url) {
  if (ev) ev.preventDefault();
  const opener = window.quorvane?.opener;
  if (typeof opener?.openUrl === 'function') {
    try {
      // Not awaited: a late failure of the opener is the opener's to report.
      Promise.resolve(opener.openUrl({ url })).catch((err) => console.warn('opener failed:', err));
      return;
    } catch (err) {
      console.warn('opener refused, opening a window instead:', err);
    }
  }
  window.open(url, '_blank');
}
