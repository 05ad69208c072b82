// Locking from the application. Without a PIN (and without the system's own prompt) only a
// restart unlocks, so the user is asked before locking themselves out.
import { api, goToLock } from './api.js';
import { confirmDialog } from './dom.js';

export async function lockNow() {
  try {
    const st = await api.lockStatus();
    if (st && !st.has_pin && !st.native_auth_available) {
      const ok = await confirmDialog({
        title: 'Lock without a PIN?',
        message: ['No PIN is set, so once locked Korvel opens again only after you restart it.', 'You can set a PIN in Settings first.'],
        confirmLabel: 'Lock anyway',
        cancelLabel: 'Don\u2019t lock',
        quiet: true,
      });
      if (!ok) return;
    }
    await api.lock();
  } catch {
    /* the lock page says what state the service is in */
  }
  goToLock();
}
