// Themes: light, dark and terminal, kept in the "theme" setting. The last theme is also kept in
// this browser's storage so the lock page (which cannot read settings) looks the same.
export const THEMES = [
  ['system', 'Match system'],
  ['light', 'Light'],
  ['dark', 'Dark'],
  ['terminal', 'Terminal'],
];
const STORE_KEY = 'korvel.theme'; // theme-boot.js reads it too
const listeners = new Set();

// The same rule as theme-boot.js, which cannot import it.
export function resolvedTheme(theme) {
  if (theme === 'light' || theme === 'dark' || theme === 'terminal') return theme;
  return window.matchMedia && matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
}

export function applyTheme(theme) {
  const root = document.documentElement;
  root.dataset.theme = resolvedTheme(theme);
  root.dataset.themeChoice = theme || 'system';
  try {
    localStorage.setItem(STORE_KEY, theme || 'system');
  } catch {
    /* storage may be unavailable; the setting still holds the choice */
  }
  for (const fn of listeners) fn(root.dataset.theme);
}

export const currentThemeChoice = () => document.documentElement.dataset.themeChoice || 'system';
export const onThemeChange = (fn) => listeners.add(fn);

// Called once by both pages, whose first theme theme-boot.js set before they were drawn: from
// then on a "system" choice follows the system's own switches between light and dark.
export function followSystemTheme() {
  if (!window.matchMedia) return;
  matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => {
    if (currentThemeChoice() === 'system') applyTheme('system');
  });
}
