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

// A NET value with "AND" tells a route to URL-decode the values it decodes.
const NET_PLAIN = "web";
const NET_ENCODED = "webAND";

// Every route is a POST with the tablets' headers, never cached. Whether the
// server answered at all is noted for serverReachable().
async function post(route, body, userId, net = NET_PLAIN, signal = undefined) {
  let response;
  try {
    response = await fetch(`/api${route}`, {
      method: "POST",
      headers: { NET: net, USERID: userId, "Content-Type": "text/plain;charset=UTF-8" },
      body,
      cache: "no-store",
      credentials: "same-origin",
      signal,
    });
  } catch (e) {
    noteReachable(false);
    throw e;
  }
  noteReachable(true);
  return response;
}

// Runs a route; resolves to the envelope, rejects with ApiError on a failure
// envelope (resultCode "2") and with TypeError when the network is down.
export async function call(route, body = "", userId = session()?.id ?? "") {
  return answerOf(await post(route, body, userId));
}

// A value for a body sent with callEncoded: "&", "=", "%", "+" and line
// breaks arrive as they are.
export const enc = (value) => encodeURIComponent(String(value ?? ""));

// A form of named fields, every value encoded (the console's own routes read
// their fields by name and decode every value).
export function form(fields) {
  return Object.entries(fields)
    .filter(([, v]) => v !== undefined && v !== null)
    .map(([k, v]) => `${k}=${enc(v)}`)
    .join("&");
}

// As call, for a route that URL-decodes its values when the NET line says so:
// values built with enc(). Values a route never decodes (id lists) go as they are.
export async function callEncoded(route, body = "") {
  return answerOf(await post(route, body, session()?.id ?? "", NET_ENCODED));
}

async function answerOf(response) {
  if (!response.ok) throw new ApiError(`HTTP ${response.status}`, null);
  const envelope = await response.json();
  if (envelope.resultCode !== "1") {
    if (envelope.resultMsg === NOT_LOGGED_IN) onSessionLost();
    throw new ApiError(envelope.resultMsg, envelope);
  }
  return envelope;
}

// A web-only route that answers a file: resolves to {blob, name}. encoded:
// the body's values are built with enc(), for a route that decodes them.
export async function download(route, body, encoded = false) {
  const response = await post(route, body, session()?.id ?? "", encoded ? NET_ENCODED : NET_PLAIN);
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

// Whether the server answers. Pages keep polling while it does not; when it
// answers again (after a restart, say) every onServerBack handler runs, so
// that what a page shows is read afresh without a click.
let reachable = true;
const stateHandlers = new Set();

export function serverReachable() {
  return reachable;
}

// fn(reachable) on every change; returns a function that removes it.
export function onServerChange(fn) {
  stateHandlers.add(fn);
  return () => stateHandlers.delete(fn);
}

function noteReachable(now) {
  if (now === reachable) return;
  reachable = now;
  for (const fn of [...stateHandlers]) {
    try {
      fn(now);
    } catch {
      // One page's handler does not stop another's.
    }
  }
}

// Runs task now and then every ms milliseconds until the returned stop() is
// called. A run that fails because the server cannot be reached is retried
// sooner (RETRY_MS) until it answers; a run never overlaps the one before.
const RETRY_MS = 1500;
export function every(ms, task) {
  let timer = null;
  let stopped = false;
  async function run() {
    timer = null;
    let wait = ms;
    try {
      await task();
    } catch {
      // The task reports its own failures; only the pace changes here.
    }
    if (!reachable) wait = Math.min(ms, RETRY_MS);
    if (!stopped) timer = setTimeout(run, wait);
  }
  run();
  return () => {
    stopped = true;
    if (timer) clearTimeout(timer);
  };
}

// Of the files the server kept, those it no longer has (its work folder is
// emptied at every start). Only each answer's head is read.
export const FILE_GONE = "operation failure,unable to find the file";
export async function filesGone(urls) {
  const gone = [];
  for (const url of urls) {
    const stop = new AbortController();
    try {
      const r = await post("/Download/PostFile", url, session()?.id ?? "", NET_PLAIN, stop.signal);
      if (!(r.headers.get("Content-Type") || "").startsWith("application/json")) stop.abort();
      else if ((await r.json()).resultMsg === FILE_GONE) gone.push(url);
    } catch {
      // Not known now: asked again when the server is back.
    }
  }
  return gone;
}
