// A short guided tour of the overview on first run. It highlights one part of the page at a
// time; Escape or "Skip" ends it, and either way it is not shown again.
import { api } from './api.js';
import { h, nextId } from './dom.js';

const STEPS = [
  { target: '#tour-networth', title: 'Your net worth', text: 'Everything you own minus everything you owe, and how it changed since you last looked.' },
  { target: '#tour-returns', title: 'How fast it grows', text: 'Your own money-weighted return beside what the markets returned. \u201cWhat is a money-weighted return?\u201d explains the first in plain words.' },
  { target: '#tour-forecast', title: 'Where it could be', text: 'Today\u2019s net worth projected at your rate and at market rates, 1 to 20 years out.' },
  { target: '#tour-history', title: 'Net worth over time', text: 'A point is recorded each day you open Korvel. Choose a range above the chart.' },
  { target: '#tour-accounts .group', title: 'Your accounts', text: 'Grouped by kind. Open one to see its holdings, payoff plan or house price comparison, and to record values. The accounts marked \u201cSample\u201d are examples you can remove.' },
  { target: '#nav-settings', title: 'Settings', text: 'Currency, theme, a PIN to lock Korvel, and export or import of all your data.' },
];

export function startTour() {
  return new Promise((resolve) => {
    let i = 0;
    const titleId = nextId('tour');
    const textId = nextId('tour');
    // Four panes around the highlighted part dim the rest of the page.
    const panes = [0, 1, 2, 3].map(() => h('div', { class: 'tour-shade', 'aria-hidden': 'true' }));
    const shade = h('div', { class: 'tour-shades' }, panes);
    const spot = h('div', { class: 'tour-spot', 'aria-hidden': 'true' });
    const count = h('p', { class: 'tour-count' });
    const title = h('h2', { id: titleId });
    const text = h('p', { id: textId });
    const back = h('button', { type: 'button', class: 'btn ghost small', onclick: () => go(i - 1) }, 'Back');
    const next = h('button', { type: 'button', class: 'btn primary small', onclick: () => (i === STEPS.length - 1 ? finish() : go(i + 1)) }, 'Next');
    const skip = h('button', { type: 'button', class: 'btn ghost small', onclick: () => finish() }, 'Skip tour');
    const pop = h(
      'div',
      { class: 'tour-pop', role: 'dialog', 'aria-modal': 'false', 'aria-labelledby': titleId, 'aria-describedby': textId, tabindex: '-1' },
      count,
      title,
      text,
      h('div', { class: 'tour-actions' }, skip, h('span', { class: 'spacer' }), back, next),
    );
    const onKey = (e) => {
      if (e.key === 'Escape') finish();
    };
    const onResize = () => place();
    document.body.append(shade, spot, pop);
    document.addEventListener('keydown', onKey);
    window.addEventListener('resize', onResize);

    function target() {
      return document.querySelector(STEPS[i].target);
    }
    function place() {
      const el = target();
      if (!el) return;
      const r = el.getBoundingClientRect();
      const pad = 6;
      const bottom = Math.min(r.bottom, innerHeight - 8);
      const [x1, y1, x2, y2] = [r.left - pad, r.top - pad, r.right + pad, bottom + pad];
      Object.assign(spot.style, { top: `${y1}px`, left: `${x1}px`, width: `${x2 - x1}px`, height: `${y2 - y1}px` });
      const rects = [
        [0, 0, innerWidth, Math.max(0, y1)],
        [0, y2, innerWidth, Math.max(0, innerHeight - y2)],
        [0, y1, Math.max(0, x1), y2 - y1],
        [x2, y1, Math.max(0, innerWidth - x2), y2 - y1],
      ];
      rects.forEach(([l, t, w, hgt], k) => Object.assign(panes[k].style, { left: `${l}px`, top: `${t}px`, width: `${w}px`, height: `${hgt}px` }));
      const pw = pop.offsetWidth;
      const ph = pop.offsetHeight;
      let top = r.bottom + 14;
      if (top + ph > innerHeight - 12) top = Math.max(12, r.top - ph - 14);
      if (top < 12 || top + ph > innerHeight - 12) top = Math.max(12, Math.min(innerHeight - ph - 12, r.top + 20));
      const left = Math.min(Math.max(12, r.left), innerWidth - pw - 12);
      Object.assign(pop.style, { top: `${top}px`, left: `${left}px` });
    }
    function go(n) {
      i = Math.max(0, Math.min(STEPS.length - 1, n));
      const step = STEPS[i];
      count.textContent = `${i + 1} of ${STEPS.length}`;
      title.textContent = step.title;
      text.textContent = step.text;
      back.disabled = i === 0;
      next.textContent = i === STEPS.length - 1 ? 'Done' : 'Next';
      const el = target();
      if (!el) {
        if (i < STEPS.length - 1) return go(i + 1);
        return finish();
      }
      // Tall parts are shown from their top, clear of the sticky header.
      if (el.getBoundingClientRect().height > innerHeight - 200) window.scrollBy(0, el.getBoundingClientRect().top - 90);
      else el.scrollIntoView({ block: 'center', behavior: 'instant' });
      requestAnimationFrame(() => {
        place();
        next.focus();
      });
    }
    async function finish() {
      document.removeEventListener('keydown', onKey);
      window.removeEventListener('resize', onResize);
      shade.remove();
      spot.remove();
      pop.remove();
      window.scrollTo({ top: 0 });
      try {
        await api.markTourSeen();
      } catch {
        /* the tour shows again next time; nothing else depends on it */
      }
      resolve();
    }
    go(0);
  });
}
