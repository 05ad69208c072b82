// Entry point of the front end, shared by the application page and the lock page. The lock
// page may only load files that are reachable while locked, which everything imported here is:
// the modules live under /js/, which the service serves while locked and never caches.
import { followSystemTheme } from './js/theme.js';

// theme-boot.js has already themed the page; from here on it follows the system's switches.
followSystemTheme();

const page = document.body.dataset.page;

if (page === 'lock') {
  import('./js/lock.js').then((m) => m.startLock());
} else {
  const skip = document.querySelector('.skip-link');
  if (skip) {
    // The hash is the app's route, so the skip link moves focus instead of changing it.
    skip.addEventListener('click', (e) => {
      e.preventDefault();
      document.getElementById('main').focus();
    });
  }
  import('./js/main.js').then((m) => m.startApp());
}
