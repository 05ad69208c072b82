// Entry point of the front end, shared by the application page and the lock page. The lock
// page may only load files that are reachable while locked, which everything imported here is.
import { applyTheme, storedTheme } from './static/theme.js';

const page = document.body.dataset.page;

if (page === 'lock') {
  // The terminal variant's server marks the page itself; otherwise follow the last theme used.
  if (document.documentElement.dataset.theme !== 'terminal') applyTheme(storedTheme());
  import('./static/lock.js').then((m) => m.startLock());
} else {
  applyTheme(storedTheme());
  const skip = document.querySelector('.skip-link');
  if (skip) {
    // The hash is the app's route, so the skip link moves focus instead of changing it.
    skip.addEventListener('click', (e) => {
      e.preventDefault();
      document.getElementById('main').focus();
    });
  }
  import('./static/main.js').then((m) => m.startApp());
}
