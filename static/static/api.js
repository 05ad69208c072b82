// The one way the front end talks to the service. Every answer of 401 "locked" sends the user
// to the lock page; refusals become ApiError with the server's own words kept intact.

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

export const api = {
  get: (path) => request('GET', path),
  post: (path, json) => request('POST', path, json === undefined ? {} : { json }),
  put: (path, json) => request('PUT', path, { json }),
  del: (path) => request('DELETE', path),
  postRaw: (path, body, contentType) =>
    request('POST', path, { body, headers: contentType ? { 'Content-Type': contentType } : {} }),
  postForm: (path, formData) => request('POST', path, { body: formData }),
};
