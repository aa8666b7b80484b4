// The classroom: every account seen online with its states and raised hand,
// as tiles (the class at a glance) or as a table, and the lock, black-screen
// and sync switches for one student, a selection or everyone.
import { call, every, idList, isStudent, names, onServerChange } from "./api.js";
import { formatTime, roleText, t } from "./texts.js";
import { clear, el, say, sayError, table } from "./dom.js";
import { hands, lowerHand, offHandsChange, onHandsChange } from "./hands.js";
import * as sendFile from "./send_file.js";
import * as messages from "./messages.js";

const REFRESH_MS = 2000;
// Accounts seen this session; those that leave stay listed as offline.
const known = new Map();
const selected = new Set();
let root = null;
// Since when the server has not answered, or null: the states shown are then the last known.
let lostSince = null;
// A restarted server's roster is empty until each page polls again: nobody left.
const QUIET_AFTER_BACK_MS = 20000;
let quietUntil = 0;
let wentOffline = () => {};
const VIEW_KEY = "mervane.classroomView";
const view = () => (localStorage.getItem(VIEW_KEY) === "table" ? "table" : "tiles");

const switches = {
  lock: { route: "/Pad/SetIsLocked", key: "islock", field: "FIsLocked" },
  black: { route: "/Pad/SetIsBlackScreen", key: "isblackscreen", field: "FIsBlackScreen" },
  sync: { route: "/Pad/SetIsSynced", key: "issync", field: "FIsSync" },
};

async function refresh() {
  let answer;
  try {
    answer = await call("/Pad/GetOnlineUser");
  } catch (e) {
    if (e instanceof TypeError) lost();
    return;  // the next refresh tries again
  }
  const first = lostSince === null && known.size === 0;
  lostSince = null;
  const online = new Set();
  for (const a of answer.resultData || []) {
    online.add(a.FUserId);
    known.set(a.FUserId, { ...a, online: true, offlineSince: null });
    names.set(a.FUserId, a.FUserName);
  }
  for (const [id, a] of known) {
    if (online.has(id) || !a.online) continue;
    a.online = false;
    a.offlineSince = Date.now();
    if (!first && Date.now() >= quietUntil && isStudent(a.FRole)) wentOffline(id);
  }
  render();
}

function lost() {
  if (lostSince === null) lostSince = Date.now();
  render();
}

// Watched whatever section is shown, so a student who leaves is told of at once.
export function watch(onWentOffline) {
  wentOffline = onWentOffline;
  onServerChange((up) => {
    if (!up) return lost();
    quietUntil = Date.now() + QUIET_AFTER_BACK_MS;
    refresh();
  });
  every(REFRESH_MS, refresh);
}

async function apply(kind, on, ids) {
  const status = root.querySelector("#class-status");
  if (ids.length === 0) return say(status, t("nothingSelected"), "error");
  const sw = switches[kind];
  try {
    await call(sw.route, `userlist=${idList(ids)}&${sw.key}=${on ? "true" : "false"}`);
    for (const id of ids) if (known.has(id)) known.get(id)[sw.field] = on ? 1 : 0;
    say(status, t("done"));
    render();
  } catch (e) {
    sayError(status, e);
  }
}

async function lower(id) {
  const status = root && root.querySelector("#class-status");
  try {
    await lowerHand(id);
  } catch (e) {
    if (status) sayError(status, e);
  }
}

function handSince(id) {
  const h = hands.get(id);
  const m = h && /(\d\d):(\d\d):\d\d$/.exec(h.since || "");
  return m ? formatTime(new Date(2000, 0, 1, +m[1], +m[2])) : "";
}

function lowerButton(id, who, short) {
  return el("button", { type: "button", class: "small hand-down", dataset: { action: "handdown", user: id },
                        "aria-label": t("lowerHand", who), text: short ? t("lowerHandShort") : t("lowerHand", who),
                        onclick: () => lower(id) });
}

function targetIds() {
  const scope = root.querySelector("input[name=scope]:checked").value;
  const students = [...known.values()].filter((a) => isStudent(a.FRole));
  if (scope === "all") return students.filter((a) => a.online).map((a) => a.FUserId);
  return [...selected].filter((id) => known.has(id));
}

function onlineText(a, short) {
  if (lostSince) return t("presenceUnknown");
  if (a.online) return t(short ? "tileOnline" : "online");
  return a.offlineSince ? t("offlineSince", formatTime(new Date(a.offlineSince))) : t(short ? "tileOffline" : "offline");
}

function yesNo(v) {
  return v ? t("yes") : t("no");
}

function rowFor(a) {
  const id = a.FUserId;
  const who = a.FUserName || id;
  const box = el("input", {
    type: "checkbox",
    dataset: { user: id },
    checked: selected.has(id),
    "aria-label": t("selectOne", who),
    onchange: (e) => (e.target.checked ? selected.add(id) : selected.delete(id)),
  });
  const toggle = (kind, onKey, offKey) => {
    const on = !a[switches[kind].field];
    return el("button", {
      type: "button",
      class: "small",
      dataset: { action: kind, user: id },
      text: t(on ? onKey : offKey, who),
      onclick: () => apply(kind, on, [id]),
    });
  };
  return {
    attrs: { dataset: { user: id, online: a.online ? "1" : "0" }, class: a.online ? "" : "offline" },
    cells: [
      box,
      id,
      a.FUserName,
      roleText(a.FRole),
      el("span", { class: a.online && !lostSince ? "badge on" : "badge", dataset: { state: "online" }, text: onlineText(a, false) }),
      el("span", { class: a.FIsLocked ? "badge warn" : "badge", dataset: { state: "locked" }, text: yesNo(a.FIsLocked) }),
      el("span", { class: a.FIsBlackScreen ? "badge warn" : "badge", text: yesNo(a.FIsBlackScreen) }),
      el("span", { class: a.FIsSync ? "badge on" : "badge", text: yesNo(a.FIsSync) }),
      hands.has(id)
        ? el("span", { class: "hand-cell" }, el("span", { class: "badge hand", dataset: { state: "hand" },
                                                          text: t("handUpSince", handSince(id)) }),
             lowerButton(id, who, true))
        : "",
      isStudent(a.FRole)
        ? el("span", { class: "row-actions" },
            toggle("lock", "lockOne", "unlockOne"),
            toggle("black", "blackOne", "unblackOne"),
            toggle("sync", "syncOne", "unsyncOne"))
        : "",
    ],
  };
}

// One tile per account: its name and every state at a glance; the only
// keyboard stops are its selection and, when its hand is up, the lowering.
function tileFor(a) {
  const id = a.FUserId;
  const who = a.FUserName || id;
  const hand = hands.has(id);
  const flag = (on, cls, key, state) =>
    on ? el("li", { class: `flag ${cls}`, dataset: { state } }, t(key)) : null;
  return el("li", { class: `tile${a.online ? "" : " offline"}${hand ? " hand" : ""}`,
                    dataset: { user: id, online: a.online ? "1" : "0", hand: hand ? "1" : "0" } },
    el("label", { class: "tile-name" },
      el("input", { type: "checkbox", dataset: { user: id }, checked: selected.has(id),
                    onchange: (e) => (e.target.checked ? selected.add(id) : selected.delete(id)) }),
      el("span", { dir: "auto", text: who }),
      who !== id ? el("span", { class: "tile-id", text: id }) : null),
    el("ul", { class: "flags" },
      el("li", { class: a.online && !lostSince ? "flag on" : "flag", dataset: { state: "online" } }, onlineText(a, true)),
      flag(a.FIsLocked, "warn", "tileLocked", "locked"),
      flag(a.FIsBlackScreen, "warn", "tileBlack", "black"),
      flag(a.FIsSync, "on", "tileSync", "sync")),
    hand
      ? el("p", { class: "tile-hand", dataset: { state: "hand" } },
          el("span", { class: "flag hand", text: `${t("tileHand")} ${handSince(id)}` }), lowerButton(id, who, true))
      : null);
}

function emptyText() {
  // The address students open is this page's own, unless the teacher is on
  // this computer's loopback: then only the port is known here.
  const local = /^(localhost|127\.|\[::1\])/.test(location.hostname);
  return local ? t("noAccountsLocal", location.port || "80") : t("noAccountsAddress", `${location.origin}/`);
}

function render() {
  if (!root) return;
  // Rebuilt on every refresh; a keyboard user keeps their place.
  const focused = document.activeElement;
  const keep = focused && focused.dataset ? { ...focused.dataset } : null;
  const holder = clear(root.querySelector("#roster"));
  holder.classList.toggle("stale", Boolean(lostSince));
  holder.dataset.stale = lostSince ? "1" : "0";
  const banner = root.querySelector("#roster-lost");
  banner.hidden = !lostSince;
  banner.textContent = lostSince ? t("rosterUnreachable", formatTime(new Date(lostSince))) : "";
  const accounts = [...known.values()].sort(
    (x, y) => (y.online - x.online) || x.FUserId.localeCompare(y.FUserId, undefined, { numeric: true }));
  for (const b of root.querySelectorAll("[data-view]")) b.setAttribute("aria-pressed", String(b.dataset.view === view()));
  if (accounts.length === 0) return holder.append(el("p", { id: "class-empty", text: emptyText() }));
  if (view() === "tiles") {
    holder.append(el("ul", { id: "tiles", class: "tiles", "aria-label": t("tilesLabel") }, accounts.map(tileFor)));
  } else {
    holder.append(table(null,
      [t("colSelect"), t("colAccount"), t("colName"), t("colRole"), t("colOnline"), t("colLocked"), t("colBlack"),
       t("colSync"), t("colHand"), t("colActions")],
      accounts.map(rowFor), { id: "roster-table" }));
  }
  if (keep && keep.user) {
    const same = holder.querySelector(`[data-user="${CSS.escape(keep.user)}"]${keep.action ? `[data-action="${keep.action}"]` : " input"}`);
    if (same) same.focus();
    else if (keep.action === "handdown") root.querySelector("#roster").focus();  // its hand is down: the button went
  }
}

function setView(which) {
  localStorage.setItem(VIEW_KEY, which);
  render();
}

export function show(main) {
  root = main;
  const bulk = (kind, on, key) =>
    el("button", { type: "button", class: "small", id: `bulk-${kind}-${on ? "on" : "off"}`, text: t(key),
                   onclick: () => apply(kind, on, targetIds()) });
  main.append(
    el("div", { class: "title-row" },
      el("h1", { text: t("classroomTitle") }),
      el("p", { class: "hint", text: t("classroomIntro") }),
      el("span", { class: "view-switch", role: "group", "aria-label": t("viewLabel") },
        el("button", { type: "button", class: "small", id: "view-tiles", dataset: { view: "tiles" },
                       text: t("viewTiles"), onclick: () => setView("tiles") }),
        el("button", { type: "button", class: "small", id: "view-table", dataset: { view: "table" },
                       text: t("viewTable"), onclick: () => setView("table") }))),
    el("fieldset", { class: "toolbar" },
      el("legend", { text: t("scopeLabel") }),
      el("label", {}, el("input", { type: "radio", name: "scope", value: "selected", checked: true }), t("scopeSelected")),
      el("label", {}, el("input", { type: "radio", name: "scope", value: "all" }), t("scopeAll")),
      el("span", { class: "buttons" },
        bulk("lock", true, "lock"), bulk("lock", false, "unlock"),
        bulk("black", true, "blackOn"), bulk("black", false, "blackOff"),
        bulk("sync", true, "syncOn"), bulk("sync", false, "syncOff")),
      el("label", {},
        el("input", { type: "checkbox", id: "select-all", onchange: (e) => {
          for (const a of known.values()) if (isStudent(a.FRole)) e.target.checked ? selected.add(a.FUserId) : selected.delete(a.FUserId);
          render();
        } }), t("selectAll"))),
    el("p", { id: "class-status", class: "status", role: "status", "aria-live": "polite" }),
    el("p", { id: "roster-lost", class: "status error", role: "alert", hidden: true }),
    el("div", { id: "roster", tabindex: "-1" }),
    el("div", { class: "classroom-tools" }, sendFile.panel(targetIds), messages.panel(targetIds)),
  );
  sendFile.dropOnRows(main.querySelector("#roster"));
  onHandsChange(render);
  render();
}

export function hide() {
  offHandsChange(render);
  sendFile.hide();
  messages.hide();
  root = null;
}
