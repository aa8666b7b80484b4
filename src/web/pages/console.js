// The teacher's console: sections by the address's hash, and the teacher's
// own command queue, polled like a tablet's so that hand-ups and "left the
// app" notices arrive as they happen.
import { backToLogin, call, isStudent, loadSession, names, onSessionLostDo, signOut } from "./api.js";
import { applyTexts, t } from "./texts.js";
import { clear, el, say } from "./dom.js";
import * as classroom from "./classroom.js";
import * as exams from "./exams.js";
import * as results from "./results.js";
import * as papers from "./paper_editor.js";
import { receipt } from "./messages.js";

const sections = { classroom, exams, results, papers };
const POLL_MS = 1000;
let current = null;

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
  document.title = `${t(`nav${key[0].toUpperCase()}${key.slice(1)}`)} · ${t("consoleTitle")}`;
  section.show(main);
}

function noticeText(cmd) {
  const who = names.get(cmd.FFromUser) || cmd.FFromUser;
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

function addNotice(cmd) {
  const list = document.getElementById("notices");
  const time = new Date().toLocaleTimeString();
  list.prepend(el("li", { class: `notice ${cmd.FOrderType}`, dataset: { kind: cmd.FOrderType } },
    el("time", { text: time }), " ", noticeText(cmd)));
  while (list.children.length > 50) list.lastChild.remove();
}

// One command per poll; each is completed so the next poll brings the next.
async function pollOrders() {
  const status = document.getElementById("net-status");
  let delay = POLL_MS;
  try {
    const answer = await call("/Pad/GetOrderList");
    say(status, "");
    for (const cmd of answer.resultData || []) {
      if (!receipt(cmd)) addNotice(cmd);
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
  const me = await loadSession();
  if (!me) return location.replace("/");
  if (isStudent(me.role)) return location.replace("/student");
  onSessionLostDo(backToLogin);
  applyTexts();
  document.getElementById("who").textContent = t("signedInAs", me.name || me.id, me.id);
  document.getElementById("sign-out").addEventListener("click", signOut);
  document.getElementById("clear-notices").addEventListener("click", () => clear(document.getElementById("notices")));
  window.addEventListener("hashchange", route);
  route();
  pollOrders();
}

start();
