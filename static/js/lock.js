// The lock page: PIN entry, the system's own unlock prompt where there is one, and the
// service's messages shown as they come. Once unlocked, back to the application.
import { api, returnPath } from './api.js';

const $ = (id) => document.getElementById(id);

function say(text, tone = 'info') {
  const el = $('lock-message');
  el.textContent = text || '';
  el.dataset.tone = tone;
  el.hidden = !text;
}

function unlocked() {
  say('Unlocked', 'ok');
  location.replace(returnPath());
}

export async function startLock() {
  const form = $('pin-form');
  const input = $('pin');
  const submit = $('pin-submit');
  const native = $('native-unlock');

  let status = null;
  try {
    status = await api.lockStatus();
  } catch (err) {
    // Only silence is worth a word here; a refusal leaves the PIN form as it is.
    if (err.status === 0) say(err.message, 'error');
  }
  if (status && !status.locked) {
    location.replace(returnPath());
    return;
  }
  if (status && status.native_auth_available) {
    native.hidden = false;
    native.addEventListener('click', async () => {
      native.disabled = true;
      say('Waiting for your system to confirm it\u2019s you\u2026');
      try {
        const res = await api.unlockNative();
        if (res.ok) unlocked();
        else say(res.message, 'error');
      } catch (err) {
        say(err.message, 'error');
      } finally {
        native.disabled = false;
      }
    });
  }
  if (status && !status.has_pin) {
    // Without a PIN the field can only ever be wrong, so it is not offered.
    form.hidden = true;
    $('lock-sub').textContent = 'Korvel locked to keep your figures private.';
    $('pin-hint').textContent = status.native_auth_available
      ? 'No PIN is set. Use your system\u2019s sign-in to unlock.'
      : 'No PIN is set on this computer. Restart Korvel to open it again, then set a PIN in Settings.';
  }

  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    submit.disabled = true;
    say('');
    try {
      const res = await api.unlockWithPin(input.value);
      if (res.ok) {
        unlocked();
        return;
      }
      say(res.message, 'error');
      input.value = '';
      input.setAttribute('aria-invalid', 'true');
      form.classList.remove('shake');
      void form.offsetWidth;
      form.classList.add('shake');
      input.focus();
    } catch (err) {
      say(err.message, 'error');
    } finally {
      submit.disabled = false;
    }
  });
  input.addEventListener('input', () => input.removeAttribute('aria-invalid'));
  if (!form.hidden) input.focus();
  else if (!native.hidden) native.focus();
  document.documentElement.dataset.ready = 'true';
}

