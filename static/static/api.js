// The one module that knows the service's routes: both pages call the named functions of `api`
// below and never build a URL or a fetch themselves. Every answer of 401 "locked" sends the
// user to the lock page; refusals become ApiError with the server's own words kept intact.

export class ApiError extends Error {
  constructor(status, detail) {
    super(describeDetail(detail) || `The request failed (HTTP ${status}).`);
    this.status = status;
    this.detail = detail;
    // 422 answers name the member at fault; keep them per field so a form can show them there.
    this.fieldErrors = {};
    if (Array.isArray(detail)) {
      for (const problem of detail) {
        const loc = Array.isArray(problem.loc) ? problem.loc : [];
        const field = loc.length > 1 ? String(loc[loc.length - 1]) : '';
        if (field && problem.msg) (this.fieldErrors[field] ||= []).push(problem.msg);
      }
    }
  }
}

function describeDetail(detail) {
  if (typeof detail === 'string') return detail;
  if (Array.isArray(detail)) {
    return detail
      .map((p) => {
        const loc = Array.isArray(p.loc) ? p.loc.filter((x) => x !== 'body').join('.') : '';
        return loc ? `${loc}: ${p.msg}` : p.msg;
      })
      .join('; ');
  }
  return '';
}

export function goToLock() {
  if (!location.pathname.startsWith('/lock.html')) location.assign('/lock.html');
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
  if (!res.ok) {
    const detail = data && typeof data === 'object' && 'detail' in data ? data.detail : text.trim();
    throw new ApiError(res.status, detail || `${res.status} ${res.statusText}`);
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
  listCreditScores: () => get('/api/credit-scores'),
  addCreditScore: (body) => post('/api/credit-scores', body),
  deleteCreditScore: (id) => del(`/api/credit-scores/${enc(id)}`),
  getSetting: (key) => get(`/api/settings/${enc(key)}`),
  setSetting: (key, value) => post(`/api/settings/${enc(key)}`, { value }),
  addContribution: (body) => post('/api/contributions', body),
  deleteContribution: (id) => del(`/api/contributions/${enc(id)}`),

  // The whole store.
  exportData: () => get('/api/export'),
  importData: (text) => request('POST', '/api/import', { body: text, headers: { 'Content-Type': 'application/json' } }),
  resetData: () => post('/api/reset'),

  // First run and the machine.
  onboardingStatus: () => get('/api/onboarding/status'),
  markTourSeen: () => post('/api/onboarding/tour-seen'),
  sampleData: () => get('/api/sample-data'),
  networkInfo: () => get('/api/network-info'),
  version: () => get('/api/version'),
};
