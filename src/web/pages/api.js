// The pages speak the tablets' routes: POST /api/<Area>/<Action> with the
// same NET and USERID headers and form-like bodies, answered with the same
// envelope.
const SESSION_KEY = "mervane.session";

export function session() {
  try {
    return JSON.parse(sessionStorage.getItem(SESSION_KEY) || "null");
  } catch {
    return null;
  }
}

export function saveSession(s) {
  sessionStorage.setItem(SESSION_KEY, JSON.stringify(s));
}

export function clearSession() {
  sessionStorage.removeItem(SESSION_KEY);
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
  return { blob: await response.blob(), name: match ? match[1] : "download" };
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
