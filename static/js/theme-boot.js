// The first theme of both pages, set before the first paint so nothing flashes. The theme the
// server marked the page with stays (the terminal variant's lock page); otherwise the choice
// last made in this browser, where "system" (or none) means the system's light or dark. A plain
// script loaded in <head>, because a module would only run after the page is drawn; theme.js
// follows every later change.
(function () {
  var root = document.documentElement;
  if (root.dataset.theme) {
    root.dataset.themeChoice = root.dataset.theme;
    return;
  }
  var choice = null;
  try {
    choice = localStorage.getItem('korvel.theme');
  } catch (e) {
    /* storage may be unavailable: follow the system */
  }
  if (choice !== 'light' && choice !== 'dark' && choice !== 'terminal') choice = 'system';
  var dark = false;
  try {
    dark = matchMedia('(prefers-color-scheme: dark)').matches;
  } catch (e) {
    /* no media queries: light */
  }
  root.dataset.theme = choice === 'system' ? (dark ? 'dark' : 'light') : choice;
  root.dataset.themeChoice = choice;
})();
