// The one module that knows the service's routes: both pages call the named functions of `api`
// below and never build a URL or a fetch themselves. Every answer of 401 "locked" sends the
// user to the lock page; refusals become ApiError with the server's own words kept intact.

// A refusal of the service. `detail` is its answer's detail: the domain's message, or the list
// of problems of a 422, each {loc, msg, type}. A domain refusal may also name its `kind`
// ("not_found", "invalid", ...) and the member at fault (`field`); both are null when absent.
export class ApiError extends Error {
  constructor(status, detail, { kind = null, field = null } = {}) {
    super(describeDetail(detail) || `The request failed (HTTP ${status}).`);
    this.status = status;
    this.detail = detail;
    this.kind = kind;
    this.field = field;
    // Problems that name a member, kept per field ({msg, type} or {msg, kind}) so a form can
    // show each on its field in its own words.
    this.fieldErrors = {};
    if (Array.isArray(detail)) {
      for (const problem of detail) {
        const loc = Array.isArray(problem.loc) ? problem.loc : [];
        const name = loc.length > 1 ? String(loc[loc.length - 1]) : '';
        if (name && problem.msg) (this.fieldErrors[name] ||= []).push({ msg: problem.msg, type: problem.type });
      }
    } else if (typeof detail === 'string' && field) {
      this.fieldErrors[field] = [{ msg: detail, kind }];
    }
  }
}

// What each type of problem of the body reader asks of the user ("Enter the amount as a
// number."), for the line shown when a problem has no field on screen; forms put each problem
// on its field in their own words (forms.js). Types not listed are shown in the service's words.
export const PROBLEM_KINDS = {
  'type_error.float': 'number',
  'type_error.integer': 'number',
  'value_error.missing': 'needed',
  'type_error.none.not_allowed': 'needed',
  'value_error.any_str.min_length': 'needed',
  'value_error.date': 'date',
  'value_error.number.not_ge': 'negative',
  'type_error.str': 'unusable',
  'type_error.bool': 'unusable',
  'type_error.dict': 'unusable',
};

const PLAIN = {
  number: (f) => `Enter ${f} as a number.`,
  needed: (f) => `Fill in ${f}.`,
  date: (f) => `Enter ${f} as a date such as 2026-12-16.`,
  negative: (f) => `${f[0].toUpperCase()}${f.slice(1)} can\u2019t be negative.`,
};

function describeDetail(detail) {
  if (typeof detail === 'string') return detail;
  if (Array.isArray(detail)) {
    return detail
      .map((p) => {
        const loc = Array.isArray(p.loc) ? p.loc.filter((x) => x !== 'body' && x !== 'path').join(' ') : '';
        const field = loc ? `the ${loc.replace(/_/g, ' ')}` : 'every field';
        const plain = PLAIN[PROBLEM_KINDS[p.type]];
        return plain ? plain(field) : p.msg;
      })
      .join(' ');
  }
  return '';
}

// The page the user was on is kept for this window, so unlocking returns to it.
const RETURN_KEY = 'korvel.returnTo';

export function goToLock() {
  if (location.pathname.startsWith('/lock.html')) return;
  try {
    sessionStorage.setItem(RETURN_KEY, location.hash || '#/');
  } catch {
    /* storage refused: the overview it is */
  }
  location.assign('/lock.html');
}

// Where to go once unlocked: the page kept by goToLock, when it is one of the application's.
export function returnPath() {
  let hash = null;
  try {
    hash = sessionStorage.getItem(RETURN_KEY);
    sessionStorage.removeItem(RETURN_KEY);
  } catch {
    /* nothing kept */
  }
  return /^#\/[a-z]+$/.test(hash || '') ? `/${hash}` : '/';
}

async function request(method, path, { json, body, headers } = {}) {
  const init = { method, headers: { Accept: 'application/json', ...(headers || {}) } };
  if (json !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(json);
  } else if (body !== undefined) {
    init.body = body;
  }
  let res;
  try {
    res = await fetch(path, init);
  } catch {
    throw new ApiError(0, 'Korvel is not answering. Is the program still running?');
  }
  const text = await res.text();
  if (res.status === 401 && text.trim() === 'locked') {
    goToLock();
    throw new ApiError(401, 'Korvel is locked.');
  }
  let data = null;
  if (text) {
    try {
      data = JSON.parse(text);
    } catch {
      data = null;
    }
  }
  const said = data && typeof data === 'object' && typeof data.detail === 'string' ? data : null;
  if (res.status >= 500 && !said) {
    // The server's own text ("Internal Server Error") says nothing a person can act on; a
    // failure it words itself (a damaged data file, a full disk) is shown as it is.
    throw new ApiError(res.status, 'Something went wrong inside Korvel. Try again; if it keeps happening, the log file says more.');
  }
  if (!res.ok) {
    const answer = data && typeof data === 'object' && 'detail' in data ? data : null;
    const detail = answer ? answer.detail : text.trim();
    throw new ApiError(res.status, detail || `${res.status} ${res.statusText}`, {
      kind: typeof answer?.kind === 'string' ? answer.kind : null,
      field: typeof answer?.field === 'string' ? answer.field : null,
    });
  }
  return data;
}

const get = (path) => request('GET', path);
const post = (path, json) => request('POST', path, json === undefined ? {} : { json });
const put = (path, json) => request('PUT', path, { json });
const del = (path) => request('DELETE', path);
const enc = encodeURIComponent;

// The multipart form of a CSV upload: the file, and the chosen columns as JSON when there are any.
function csvForm(file, columns) {
  const form = new FormData();
  form.append('file', file, file.name);
  if (columns && Object.keys(columns).length) form.append('columns', JSON.stringify(columns));
  return form;
}

// Every route the front end uses, by what it does. Each answers the service's JSON, or throws
// ApiError as above.
export const api = {
  // The lock screen.
  lockStatus: () => get('/api/lock/status'),
  lock: () => post('/api/lock/lock'),
  unlockNative: () => post('/api/lock/unlock-native'),
  unlockWithPin: (pin) => post('/api/lock/unlock-pin', { pin }),
  setPin: (pin) => post('/api/lock/set-pin', { pin }),
  removePin: () => post('/api/lock/remove-pin'),

  // Accounts and holdings.
  summary: () => get('/api/summary'),
  marketStatus: () => get('/api/market/status'),
  marketRetry: () => post('/api/market/retry'),
  listAccounts: () => get('/api/accounts'),
  createAccount: (body) => post('/api/accounts', body),
  deleteAccount: (id) => del(`/api/accounts/${enc(id)}`),
  updateDebtTerms: (id, body) => post(`/api/accounts/${enc(id)}/terms`, body),
  setLiquidity: (id, liquid) => post(`/api/accounts/${enc(id)}/liquidity`, { liquid }),
  addCashFlow: (id, body) => post(`/api/accounts/${enc(id)}/cashflow`, body),
  addValuation: (id, body) => post(`/api/accounts/${enc(id)}/valuation`, body),
  accountHistory: (id) => get(`/api/accounts/${enc(id)}/history`),
  renameAccount: (id, name) => put(`/api/accounts/${enc(id)}`, { name }),
  updateValuation: (id, vid, body) => put(`/api/accounts/${enc(id)}/valuations/${enc(vid)}`, body),
  deleteValuation: (id, vid) => del(`/api/accounts/${enc(id)}/valuations/${enc(vid)}`),
  updateCashFlow: (id, cid, body) => put(`/api/accounts/${enc(id)}/cashflows/${enc(cid)}`, body),
  deleteCashFlow: (id, cid) => del(`/api/accounts/${enc(id)}/cashflows/${enc(cid)}`),
  addHolding: (accountId, body) => post(`/api/accounts/${enc(accountId)}/holdings`, body),
  // `columns`, when given, is the user's choice of columns ({field: column name}).
  importHoldingsCsv: (accountId, file, columns) =>
    request('POST', `/api/accounts/${enc(accountId)}/holdings/import`, { body: csvForm(file, columns) }),
  previewHoldingsCsv: (accountId, file, columns) =>
    request('POST', `/api/accounts/${enc(accountId)}/holdings/csv/preview`, { body: csvForm(file, columns) }),
  updateHolding: (id, body) => put(`/api/holdings/${enc(id)}`, body),
  deleteHolding: (id) => del(`/api/holdings/${enc(id)}`),

  // Net-worth history, planning and settings.
  history: (range) => get(`/api/history?range=${enc(range)}`),
  historyByCategory: (range) => get(`/api/history/categories?range=${enc(range)}`),
  deleteSnapshot: (id) => del(`/api/history/snapshots/${enc(id)}`),
  listCreditScores: () => get('/api/credit-scores'),
  addCreditScore: (body) => post('/api/credit-scores', body),
  deleteCreditScore: (id) => del(`/api/credit-scores/${enc(id)}`),
  getSetting: (key) => get(`/api/settings/${enc(key)}`),
  setSetting: (key, value) => post(`/api/settings/${enc(key)}`, { value }),
  addContribution: (body) => post('/api/contributions', body),
  deleteContribution: (id) => del(`/api/contributions/${enc(id)}`),
  updateContribution: (id, body) => put(`/api/contributions/${enc(id)}`, body),

  // The whole store.
  exportData: () => get('/api/export'),
  importData: (text) => request('POST', '/api/import', { body: text, headers: { 'Content-Type': 'application/json' } }),
  resetData: () => post('/api/reset'),
  listBackups: () => get('/api/backups'),
  restoreBackup: (name) => post('/api/backups/restore', { name }),

  // First run and the machine.
  onboardingStatus: () => get('/api/onboarding/status'),
  markTourSeen: () => post('/api/onboarding/tour-seen'),
  sampleData: () => get('/api/sample-data'),
  removeSampleData: () => del('/api/sample-data'),
  networkInfo: () => get('/api/network-info'),
  version: () => get('/api/version'),
};
