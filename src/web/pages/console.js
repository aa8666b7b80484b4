// The teacher's console: sections by the address's hash, and the teacher's
// own command queue, polled like a tablet's so that hand-ups and "left the
// app" notices arrive as they happen. Raised hands are read from the server
// besides, so that every staff account sees them.
import { backToLogin, call, isStudent, loadSession, onSessionLostDo, signOut } from "./api.js";
import { applyTexts, formatTime, t } from "./texts.js";
import { clear, el, say, sayError } from "./dom.js";
import { NOTICES_KEY, hands, handsTitle, lowerHand, nameOf, onHandRaised, onHandsChange, refreshHands, setSound, soundOn } from "./hands.js";
import * as classroom from "./classroom.js";
import * as exams from "./exams.js";
import * as results from "./results.js";
import { receipt } from "./messages.js";

// Loaded when first opened, as most lessons never open it.
function lazySection(load) {
  let mod = null;
  let shown = false;
  return {
    show(main) {
      shown = true;
      load().then((m) => {
        mod = m;
        if (shown) m.show(main);
      }, () => say(document.getElementById("net-status"), t("networkError"), "error"));
    },
    hide() {
      shown = false;
      if (mod) mod.hide();
    },
  };
}
const classlist = lazySection(() => import("./class_list.js"));
// The paper editor, with the question views it previews with, likewise.
const papers = lazySection(() => import("./paper_editor.js"));

const sections = { classroom, exams, results, papers, classlist };
const POLL_MS = 1000;
const HANDS_MS = 2000;
const MAX_NOTICES = 50;
let current = null;
let baseTitle = "";
let me = null;

function route() {
  const name = (location.hash || "#classroom").slice(1);
  const section = sections[name] || classroom;
  const key = sections[name] ? name : "classroom";
  for (const k of Object.keys(sections)) {
    const link = document.getElementById(`nav-${k}`);
    if (k === key) link.setAttribute("aria-current", "page");
    else link.removeAttribute("aria-current");
  }
  if (current && current.hide) current.hide();
  current = section;
  const main = clear(document.getElementById("main"));
  baseTitle = `${t(`nav${key[0].toUpperCase()}${key.slice(1)}`)} · ${t("consoleTitle")}`;
  showTitle();
  section.show(main);
}

function showTitle() {
  document.title = handsTitle(baseTitle);
}

function noticeText(cmd) {
  const who = nameOf(cmd.FFromUser);
  switch (cmd.FOrderType) {
    case "handup_stu": return t("noticeHandup", who);
    case "exitforeground": return t("noticeExit", who);
    case "student_online": return t("noticeOnline", who);
    case "student_offline": return t("noticeOffline", who);
    case "qa": return t("noticeQA", who);
    case "sync_file_stu": return t("noticeFile", who, cmd.FOrderContent);
    default: return t("noticeOther", who, cmd.FOrderType);
  }
}

// Notices are kept with the tab, so a reload of the console loses none; the
// sign-in page forgets them, so the next account in this tab starts afresh.
const noticesKey = () => NOTICES_KEY;
let notices = [];

function keepNotices() {
  sessionStorage.setItem(noticesKey(), JSON.stringify(notices));
}

function noticeItem(n) {
  const at = new Date(n.at);
  return el("li", { class: `notice ${n.FOrderType}`, dataset: { kind: n.FOrderType, user: n.FFromUser } },
    el("time", { datetime: at.toISOString(), text: formatTime(at) }), " ", el("span", { dir: "auto", text: noticeText(n) }));
}

function addNotice(cmd) {
  const n = { FOrderType: cmd.FOrderType, FFromUser: cmd.FFromUser, FOrderContent: cmd.FOrderContent || "", at: Date.now() };
  notices.unshift(n);
  notices = notices.slice(0, MAX_NOTICES);
  keepNotices();
  const list = document.getElementById("notices");
  list.prepend(noticeItem(n));
  while (list.children.length > MAX_NOTICES) list.lastChild.remove();
}

function restoreNotices() {
  try {
    notices = JSON.parse(sessionStorage.getItem(noticesKey()) || "[]").slice(0, MAX_NOTICES);
  } catch {
    notices = [];
  }
  clear(document.getElementById("notices")).append(...notices.map(noticeItem));
}

// The raised hands above every section, each with its lowering.
function showHands() {
  const bar = document.getElementById("hands-bar");
  const list = clear(document.getElementById("hands-list"));
  bar.hidden = hands.size === 0;
  for (const h of hands.values()) {
    list.append(el("li", { dataset: { user: h.id } },
      el("span", { dir: "auto", text: h.name }), " ",
      el("button", { type: "button", class: "small", dataset: { action: "handdown", user: h.id },
                     text: t("lowerHand", h.name),
                     onclick: () => lowerHand(h.id).catch((e) => sayError(document.getElementById("net-status"), e)) })));
  }
  showTitle();
}

async function pollHands() {
  try {
    await refreshHands();
  } catch {
    // The command poll tells of a lost network.
  }
  setTimeout(pollHands, HANDS_MS);
}

function showSound() {
  const b = document.getElementById("hand-sound");
  b.textContent = t(soundOn() ? "soundOn" : "soundOff");
  b.setAttribute("aria-pressed", String(soundOn()));
}

// One command per poll; each is completed so the next poll brings the next.
async function pollOrders() {
  const status = document.getElementById("net-status");
  let delay = POLL_MS;
  try {
    const answer = await call("/Pad/GetOrderList");
    say(status, "");
    for (const cmd of answer.resultData || []) {
      // A hand is noted once, when the raised hands show it; the same
      // student's second click is no second hand.
      if (cmd.FOrderType === "handup_stu") refreshHands().catch(() => {});
      else if (!receipt(cmd)) addNotice(cmd);
      await call("/Pad/OrderComplete", `fid=${cmd.FID}`);
      delay = 0;
    }
  } catch (e) {
    if (e instanceof TypeError) {
      say(status, t("networkError"), "error");
      delay = 3000;
    }
  }
  setTimeout(pollOrders, delay);
}

async function start() {
  me = await loadSession();
  if (!me) return location.replace("/");
  if (isStudent(me.role)) return location.replace("/student");
  onSessionLostDo(backToLogin);
  applyTexts();
  document.getElementById("who").textContent = t("signedInAs", me.name || me.id, me.id);
  document.getElementById("sign-out").addEventListener("click", signOut);
  document.getElementById("clear-notices").addEventListener("click", () => {
    notices = [];
    keepNotices();
    clear(document.getElementById("notices"));
  });
  document.getElementById("hand-sound").addEventListener("click", () => {
    setSound(!soundOn());
    showSound();
  });
  showSound();
  restoreNotices();
  onHandRaised((h) => addNotice({ FOrderType: "handup_stu", FFromUser: h.id }));
  onHandsChange(showHands);
  window.addEventListener("hashchange", route);
  route();
  classroom.watch((id) => addNotice({ FOrderType: "student_offline", FFromUser: id }));
  pollOrders();
  pollHands();
}

start();
