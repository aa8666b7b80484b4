// The pages speak the tablets' routes: POST /api/<Area>/<Action> with the
// same NET and USERID headers and form-like bodies, answered with the same
// envelope.
// Who this page is signed in as comes from the server, which knows it by the
// session cookie (HttpOnly: no script reads it). Nothing is kept in the
// browser's storage: a page can be handed any value there.
let current = null;

export function session() {
  return current;
}

// Asks the server for the account of this browser's session; resolves to it,
// or to null when nobody is signed in here (or the server cannot be reached).
export async function loadSession() {
  try {
    const response = await post("/Session/Me", "", "");
    const envelope = response.ok ? await response.json() : null;
    if (!envelope || envelope.resultCode !== "1") return (current = null);
    const a = envelope.resultData;
    current = {
      id: a.FUserId, name: a.FUserName, role: a.FRole,
      locked: a.FIsLocked === 1, black: a.FIsBlackScreen === 1, sync: a.FIsSync === 1,
    };
    return current;
  } catch {
    return (current = null);
  }
}

// Older pages kept the account in sessionStorage; nothing reads it now.
const OLD_SESSION_KEY = "mervane.session";

export function clearSession() {
  current = null;
  sessionStorage.removeItem(OLD_SESSION_KEY);
}

export class ApiError extends Error {
  constructor(message, envelope) {
    super(message);
    this.envelope = envelope;
  }
}

export const NOT_LOGGED_IN = "operation failure,not logged in";

// Every route is a POST with the tablets' headers, never cached.
function post(route, body, userId) {
  return fetch(`/api${route}`, {
    method: "POST",
    headers: { NET: "web", USERID: userId, "Content-Type": "text/plain;charset=UTF-8" },
    body,
    cache: "no-store",
    credentials: "same-origin",
  });
}

// Runs a route; resolves to the envelope, rejects with ApiError on a failure
// envelope (resultCode "2") and with TypeError when the network is down.
export async function call(route, body = "", userId = session()?.id ?? "") {
  const response = await post(route, body, userId);
  if (!response.ok) throw new ApiError(`HTTP ${response.status}`, null);
  const envelope = await response.json();
  if (envelope.resultCode !== "1") {
    if (envelope.resultMsg === NOT_LOGGED_IN) onSessionLost();
    throw new ApiError(envelope.resultMsg, envelope);
  }
  return envelope;
}

// A web-only route that answers a file: resolves to {blob, name}.
export async function download(route, body) {
  const response = await post(route, body, session()?.id ?? "");
  const type = response.headers.get("Content-Type") || "";
  if (!response.ok || type.startsWith("application/json")) {
    const envelope = type.startsWith("application/json") ? await response.json() : null;
    throw new ApiError(envelope ? envelope.resultMsg : `HTTP ${response.status}`, envelope);
  }
  const disposition = response.headers.get("Content-Disposition") || "";
  const match = /filename="([^"]+)"/.exec(disposition);
  const utf8 = /filename\*=UTF-8''([^;]+)/.exec(disposition);
  const name = utf8 ? decodeURIComponent(utf8[1]) : match ? match[1] : "download";
  return { blob: await response.blob(), name };
}

let sessionLostHandler = () => {};
export function onSessionLostDo(fn) {
  sessionLostHandler = fn;
}
function onSessionLost() {
  sessionLostHandler();
}

// Back to the sign-in page, nothing of the session kept.
export function backToLogin() {
  clearSession();
  location.replace("/");
}

export async function signOut() {
  try {
    await call("/Account/LoginOut");
  } catch {
    // Signed out either way.
  }
  backToLogin();
}

// A role as the server reads it: letter case and surrounding blanks aside
// (roles written by hand or by older tools: "Student", " student").
export function isStudent(role) {
  return String(role ?? "").trim().toLowerCase() === "student";
}

// Ids for bodies are sent as they are (the tablets' routes do not decode them).
export function idList(ids) {
  return ids.join(",");
}

// Names of accounts as the roster reports them, for notices and tables.
export const names = new Map();
