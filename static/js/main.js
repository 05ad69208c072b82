// The application shell: navigation between Overview, Planning and Settings, loading the
// summary, and watching the lock so the data is hidden as soon as the service locks.
import { api, goToLock } from './api.js';
import { h, add, clear, toast, confirmDialog } from './dom.js';
import { setCurrency, hideAmounts, displayLocale } from './format.js';
import { renderDashboard } from './dashboard.js';
import { addAccountDialog } from './account_dialogs.js';
import { renderPlanning } from './planning.js';
import { renderSettings } from './settings.js';
import { applyTheme } from './theme.js';
import { pruneCharts } from './charts.js';
import { startTour } from './tour.js';
import { askCurrencyOnce } from './first_run.js';
import { lockNow } from './locking.js';

const VIEWS = {
  '#/': { title: 'Overview', render: renderDashboard },
  '#/planning': { title: 'Planning', render: renderPlanning },
  '#/settings': { title: 'Settings', render: renderSettings },
};

const state = { summary: null, error: null };
const ctx = {
  expanded: new Set(),
  rows: new Map(),
  samples: sampleSets(null),
  reload,
  rerender: render,
  addAccount: () => addAccountDialog(ctx),
  removeSamples,
};

// Which accounts and contribution rules the service counts as sample data; none when it could
// not say, so nothing is offered for removal by mistake.
function sampleSets(answer) {
  return {
    accounts: new Set(answer?.account_ids || []),
    contributions: new Set(answer?.contribution_ids || []),
  };
}

// The program's name as the window and the header show it: the terminal variant says so.
let appName = 'Korvel';

async function loadAppName() {
  try {
    const v = await api.version();
    if (v && v.variant === 'terminal') appName = 'Korvel Terminal';
  } catch {
    return;
  }
  const brand = document.querySelector('.brand');
  if (brand) {
    brand.setAttribute('aria-label', `${appName}, overview`);
    const label = brand.querySelector('span');
    if (label) label.textContent = appName;
  }
  renderNav();
}

const view = () => VIEWS[location.hash] ? location.hash : '#/';
const main = () => document.getElementById('main');

function renderNav() {
  const current = view();
  for (const a of document.querySelectorAll('.nav a')) {
    if (a.getAttribute('href') === current) a.setAttribute('aria-current', 'page');
    else a.removeAttribute('aria-current');
  }
  document.title = `${VIEWS[current].title} \u00b7 ${appName}`;
}

// What the first load is waiting for, said in words with the seconds so far: with live prices
// it can take several seconds, and a blank page would look broken.
function loadingLine() {
  const line = h('p', { class: 'loading-text', 'data-testid': 'loading-line' }, 'Fetching your accounts and today\u2019s prices\u2026');
  const started = Date.now();
  const timer = setInterval(() => {
    if (!line.isConnected) {
      clearInterval(timer);
      return;
    }
    const seconds = Math.round((Date.now() - started) / 1000);
    line.textContent = `Fetching your accounts and today\u2019s prices\u2026 ${seconds} s so far; prices for many holdings can take a few seconds.`;
  }, 1000);
  return line;
}

function skeleton() {
  return h(
    'div',
    { class: 'loading', role: 'status', 'aria-live': 'polite' },
    loadingLine(),
    h('div', { class: 'card skel hero-skel' }),
    h('div', { class: 'grid-2' }, h('div', { class: 'card skel' }), h('div', { class: 'card skel' })),
    h('div', { class: 'card skel tall-skel' }),
  );
}

function errorState(err) {
  return h(
    'section',
    { class: 'card empty-state', role: 'alert' },
    h('h2', null, 'Your figures could not be loaded'),
    h('p', null, err.status ? `The service answered: ${err.message}` : err.message),
    h('button', { type: 'button', class: 'btn primary', onclick: () => reload() }, 'Try again'),
  );
}

function render() {
  renderNav();
  const root = main();
  if (!root) return;
  if (state.error && !state.summary) {
    add(clear(root), errorState(state.error));
    return;
  }
  if (!state.summary) {
    add(clear(root), skeleton());
    return;
  }
  const scrollY = window.scrollY;
  VIEWS[view()].render(root, state.summary, ctx);
  pruneCharts();
  window.scrollTo({ top: scrollY });
  root.setAttribute('aria-busy', 'false');
}

async function reload() {
  const root = main();
  if (root) root.setAttribute('aria-busy', 'true');
  try {
    const [summary, rows, samples] = await Promise.all([api.summary(), api.listAccounts().catch(() => []), api.sampleData().catch(() => null)]);
    setCurrency(summary.currency || 'GBP');
    // Screen readers and the browser's own controls then read the page in the language it is written in.
    document.documentElement.lang = displayLocale();
    state.summary = summary;
    state.error = null;
    ctx.rows = new Map((rows || []).map((r) => [r.id, r]));
    ctx.samples = sampleSets(samples);
  } catch (err) {
    if (err.status === 401) return;
    state.error = err;
    if (state.summary) toast(`Couldn\u2019t refresh: ${err.message}`, 'error');
  }
  render();
}

async function removeSamples(samples) {
  const ok = await confirmDialog({
    title: 'Remove the sample accounts?',
    message: [
      `This deletes ${samples.map((a) => a.name).join(', ')}, with their holdings, valuations and cash flows, and the rest of the sample data: its net-worth history, credit score and contribution.`,
      'Your own accounts, scores and contributions are not touched.',
    ],
    confirmLabel: 'Remove samples',
    danger: true,
  });
  if (!ok) return;
  try {
    await api.removeSampleData();
    toast('Sample data removed.');
  } catch (err) {
    toast(err.message, 'error');
  }
  await reload();
}

// The idle lock engages inside the service without telling anyone; asking for the status does
// not count as activity, so polling it cannot keep the application unlocked.
function watchLock() {
  setInterval(async () => {
    try {
      const st = await api.lockStatus();
      if (st && st.locked) goToLock();
    } catch {
      /* the next data request will tell */
    }
  }, 15000);
}

async function loadTheme() {
  try {
    const res = await api.getSetting('theme');
    applyTheme(res && res.value);
  } catch {
    /* keep the theme already applied */
  }
}

// Hides every amount on screen (someone looking over a shoulder, a screen shared) until
// switched back; the choice lasts for this browser. Alt+H switches it from anywhere.
const PRIVACY_KEY = 'korvel.privacy';

function setPrivacy(on) {
  document.documentElement.toggleAttribute('data-privacy', on);
  hideAmounts(on);
  const btn = document.getElementById('privacy-btn');
  if (btn) {
    btn.setAttribute('aria-pressed', String(on));
    btn.textContent = on ? 'Show amounts' : 'Hide amounts';
    btn.title = `${on ? 'Show' : 'Hide'} amounts (Alt+H)`;
  }
  try {
    localStorage.setItem(PRIVACY_KEY, on ? 'on' : 'off');
  } catch {
    /* kept for this page only */
  }
}

function setUpPrivacy() {
  let stored = null;
  try {
    stored = localStorage.getItem(PRIVACY_KEY);
  } catch {
    /* none */
  }
  setPrivacy(stored === 'on');
  // Every amount is written again, charts included, rather than covered.
  const toggle = () => {
    setPrivacy(!document.documentElement.hasAttribute('data-privacy'));
    render();
  };
  document.getElementById('privacy-btn')?.addEventListener('click', toggle);
  document.addEventListener('keydown', (e) => {
    if (e.altKey && !e.ctrlKey && !e.metaKey && e.code === 'KeyH') {
      e.preventDefault();
      toggle();
    }
  });
}

// Under 720 px the header's links and buttons fold into a menu, closed again by a choice,
// Escape or a tap elsewhere.
function setUpMenu() {
  const bar = document.querySelector('.topbar');
  const btn = document.getElementById('menu-btn');
  if (!bar || !btn) return;
  const set = (open) => {
    bar.classList.toggle('menu-open', open);
    btn.setAttribute('aria-expanded', String(open));
  };
  btn.addEventListener('click', () => set(!bar.classList.contains('menu-open')));
  document.getElementById('topbar-menu').addEventListener('click', (e) => {
    if (e.target.closest('a, button')) set(false);
  });
  document.addEventListener('click', (e) => {
    if (!bar.contains(e.target)) set(false);
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && bar.classList.contains('menu-open')) {
      set(false);
      btn.focus();
    }
  });
}

export async function startApp() {
  document.getElementById('lock-btn').addEventListener('click', lockNow);
  setUpMenu();
  setUpPrivacy();
  window.addEventListener('hashchange', () => {
    render();
    main().focus({ preventScroll: true });
    window.scrollTo({ top: 0 });
  });
  render();
  await Promise.all([loadTheme(), reload(), loadAppName()]);
  watchLock();
  if (state.summary && view() === '#/') {
    try {
      const ob = await api.onboardingStatus();
      if (ob && ob.show_tour) {
        // A new currency or conversion changes every figure on the page.
        if (await askCurrencyOnce()) await reload();
        await startTour();
      }
    } catch {
      /* no tour when its status cannot be read */
    }
  }
  document.documentElement.dataset.ready = 'true';
}

