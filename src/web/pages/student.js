// The student's page: a tablet in a browser. It polls its own command queue
// like a tablet, acts on each command and completes it; the teacher's lock and
// black screen cover the page, files sent by the teacher are listed, and an
// exam is taken on the page.
import { call, clearSession, onSessionLostDo, saveSession, session } from "./api.js";
import { applyTexts, t } from "./texts.js";
import { say } from "./dom.js";
import * as exam from "./student_exam.js";
import * as files from "./student_files.js";
import { backoff, isNetworkError } from "./student_net.js";

const POLL_MS = 1000;
let me = null;
let failures = 0;

function showState() {
  const badge = document.getElementById("state");
  let key = "stateOnline";
  if (failures > 0) key = "stateOffline";
  else if (me.black) key = "stateBlack";
  else if (me.locked) key = "stateLocked";
  else if (exam.running()) key = "stateExam";
  badge.textContent = t(key);
  badge.dataset.state = key;
  badge.className = `badge ${key === "stateOnline" || key === "stateExam" ? "on" : "warn"}`;
}

// The overlays keep the keyboard out of the page as well as the pointer.
function applyCover() {
  const lock = document.getElementById("lock-overlay");
  const black = document.getElementById("black-overlay");
  const page = document.getElementById("page");
  const dialog = document.getElementById("confirm-submit");
  lock.hidden = !me.locked;
  black.hidden = !me.black;
  page.inert = me.locked || me.black;
  if ((me.locked || me.black) && dialog.open) dialog.close("no");
  if (me.black) black.focus();
  else if (me.locked) lock.focus();
  showState();
}

// The state is kept with the session, so a reload keeps the page covered.
function setCover(change) {
  Object.assign(me, change);
  saveSession(me);
  applyCover();
}

const actions = {
  lock_stu: () => setCover({ locked: true }),
  unlock_stu: () => setCover({ locked: false }),
  blackscreen_stu: () => setCover({ black: true }),
  unblackscreen_stu: () => setCover({ black: false }),
  sync_file_tea: (cmd) => files.add(cmd),
  startdotest: (cmd) => exam.open(cmd.FOrderContent),
  take_up_student_paper: (cmd) => exam.takeUp(cmd.FOrderContent),
};

// Acts on one command. Anything the page cannot show (the drawing board,
// sync, questions) is completed without a word; a command that fails for
// any reason but the network is completed too, so it never blocks the queue.
async function act(cmd) {
  const action = actions[cmd.FOrderType];
  if (!action) return;
  try {
    await action(cmd);
  } catch (e) {
    if (isNetworkError(e)) throw e;
    console.warn(`command ${cmd.FOrderType} failed`, e);
  }
}

function connectionLost() {
  failures += 1;
  say(document.getElementById("net-status"), t("connectionLost"), "error");
  showState();
  return backoff(failures);
}

function connectionBack() {
  if (failures === 0) return;
  failures = 0;
  say(document.getElementById("net-status"), "");
  showState();
  exam.retryPending();
}

// One command per poll; a command is completed only once it has been acted
// on, so one that meets a lost network is handed out again.
async function poll() {
  let delay = POLL_MS;
  try {
    const answer = await call("/Pad/GetOrderList");
    connectionBack();
    const cmd = (answer.resultData || [])[0];
    if (cmd) {
      await act(cmd);
      await call("/Pad/OrderComplete", `fid=${cmd.FID}`);
      delay = 0;
    }
  } catch (e) {
    if (isNetworkError(e)) delay = connectionLost();
  }
  setTimeout(poll, delay);
}

async function handUp() {
  const status = document.getElementById("student-status");
  try {
    await call("/Pad/HandupStu", "userlist=");
    say(status, t("handRaised"));
  } catch (e) {
    say(status, isNetworkError(e) ? t("connectionLost") : t("handFailed", e.message), "error");
  }
}

// Leaving the page (another tab or app, closing it) tells the teachers, as a
// tablet does when its app leaves the foreground. Once per absence.
let away = false;
function leftPage() {
  if (away || !session()) return;
  away = true;
  fetch("/api/Pad/ExitForeground", {
    method: "POST",
    headers: { NET: "web", USERID: me.id, "Content-Type": "text/plain;charset=UTF-8" },
    body: "",
    keepalive: true,
    cache: "no-store",
  }).catch(() => {});
}

async function signOut() {
  try {
    await call("/Account/LoginOut");
  } catch {
    // Signed out either way.
  }
  clearSession();
  location.replace("/");
}

function start() {
  me = session();
  if (!me) return location.replace("/");
  if (me.role !== "student") return location.replace("/console");
  onSessionLostDo(() => {
    clearSession();
    location.replace("/");
  });
  applyTexts();
  document.title = `${t("studentTitle")} · ${t("appName")}`;
  document.getElementById("who").textContent = t("signedInAs", me.name || me.id, me.id);
  document.getElementById("hand-up").addEventListener("click", handUp);
  document.getElementById("sign-out").addEventListener("click", signOut);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") leftPage();
    else away = false;
  });
  window.addEventListener("pagehide", leftPage);
  window.addEventListener("pageshow", () => (away = false));
  files.show(me.id);
  exam.setUp(me.id, { onChange: showState });
  applyCover();
  exam.resume();
  poll();
}

start();
