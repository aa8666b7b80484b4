// The student page: a tablet in a browser. It polls the student's commands
// about once a second, acts on each and completes it; kinds it cannot show
// are completed quietly. A command is completed only after it was handled,
// so a dropped network loses none: the next poll brings it again.
import {
  ApiError, FILE_GONE, backToLogin, call, download, filesGone, isStudent, loadSession, onServerChange, onSessionLostDo,
  signOut,
} from "./api.js";
import { applyTexts, t } from "./texts.js";
import { clear, el, saveBlob, say, sayError } from "./dom.js";
import * as exam from "./student_exam.js";
import { restoreInbox, showToStudent } from "./messages.js";

const POLL_MS = 1000;
const MAX_BACKOFF_MS = 16000;
let me = null;
let backoff = POLL_MS;
const files = new Map();  // fileurl -> name
const items = new Map();  // fileurl -> its line of the list

function setState(changes) {
  // Kept by the server too: a reload reads the states again from it.
  Object.assign(me, changes);
  document.getElementById("lock-overlay").hidden = !me.locked;
  document.getElementById("black-overlay").hidden = !me.black;
  const states = clear(document.getElementById("states"));
  if (me.locked) states.append(el("span", { class: "badge warn", text: t("stateLocked") }));
  if (me.black) states.append(el("span", { class: "badge warn", text: t("stateBlack") }));
  if (me.sync) states.append(el("span", { class: "badge on", text: t("stateSync") }));
  // Behind an overlay nothing can be reached with the keyboard either.
  const covered = Boolean(me.locked || me.black);
  const question = document.getElementById("confirm-submit");
  if (covered && question.open) question.close("no");  // it would stand above the overlay
  document.getElementById("main").inert = covered;
  document.querySelector("header.top").inert = covered;
  document.body.dataset.locked = me.locked ? "1" : "0";
  document.body.dataset.black = me.black ? "1" : "0";
}

function decodeForm(text) {
  return decodeURIComponent(String(text).replace(/\+/g, " "));
}

// The list is kept with the tab, as the commands that brought it are gone.
const filesKey = () => `mervane.files.${me.id}`;

function restoreFiles() {
  try {
    for (const [url, name] of JSON.parse(sessionStorage.getItem(filesKey()) || "[]")) listFile({ fileurl: url, filename: name });
  } catch {
    // Nothing kept.
  }
}

// Only a notice the server marks as sent by staff lists a file "from the
// teacher": a classmate's file is no teacher's, whatever its name says.
function addFile(cmd) {
  if (cmd.FFromStaff !== true) return;
  if (listFile(JSON.parse(decodeForm(cmd.FOrderContent)))) keepFiles();
}

function keepFiles() {
  sessionStorage.setItem(filesKey(), JSON.stringify([...files]));
}

// A restarted server has emptied its work folder: files it no longer has are
// taken off the list, and the student is told, rather than left a dead link.
function dropFiles(urls) {
  urls = urls.filter((url) => files.has(url));
  if (urls.length === 0) return;
  const gone = urls.map((url) => files.get(url));
  for (const url of urls) {
    files.delete(url);
    items.get(url).remove();
    items.delete(url);
  }
  keepFiles();
  const list = document.getElementById("files");
  if (files.size === 0) clear(list).append(el("li", { text: t("noFiles") }));
  say(document.getElementById("file-status"), t("fileGone", gone.join(", ")), "error");
}

const checkFiles = async () => dropFiles(await filesGone([...files.keys()]));

// The name a person reads: the file's own name, never where the server keeps it.
function plainName(info) {
  const last = (text) => String(text || "").split(/[?/\\]/).pop();
  return last(info.filename) || last(info.fileurl);
}

// A file from the teacher, saved under the name its notice gives.
async function saveFile(fileurl, name) {
  const { blob } = await download("/Download/PostFile", fileurl);
  saveBlob(blob, name);
}

function listFile(info) {
  if (!info.fileurl || files.has(info.fileurl)) return false;
  const name = plainName(info);
  files.set(info.fileurl, name);
  const list = document.getElementById("files");
  if (files.size === 1) clear(list);
  const status = document.getElementById("file-status");
  const failed = (e) => (e.message === FILE_GONE ? dropFiles([info.fileurl]) : sayError(status, e, t("downloadFailed", "")));
  const li = el("li", {},
    el("button", { type: "button", class: "small", dataset: { file: name },
                   text: t("downloadFile", name),
                   onclick: () => saveFile(info.fileurl, name).catch(failed) }));
  items.set(info.fileurl, li);
  list.append(li);
  return true;
}

const handlers = {
  lock_stu: () => setState({ locked: true }),
  unlock_stu: () => setState({ locked: false }),
  blackscreen_stu: () => setState({ black: true }),
  unblackscreen_stu: () => setState({ black: false }),
  sync_stu: () => setState({ sync: true }),
  unsync_stu: () => setState({ sync: false }),
  sync_file_tea: (cmd) => addFile(cmd),
  startdotest: (cmd) => exam.start(cmd.FOrderContent),
  handdown_stu: () => showHand(false, true),
  take_up_student_paper: () => exam.takeUp(),
  teacher_message: (cmd) => showToStudent(cmd),
  examtime_stu: (cmd) => exam.moveEnd(cmd.FOrderContent),
};

async function handle(cmd) {
  const fn = handlers[cmd.FOrderType];
  if (!fn) return;  // drawing board and the rest: acknowledged quietly
  try {
    await fn(cmd);
  } catch (e) {
    // A lost network: not completed, so the next poll brings the command again.
    if (e instanceof TypeError || (e instanceof ApiError && !e.envelope)) throw e;
    // A command the page cannot act on must not stop the queue.
    console.warn("command", cmd.FOrderType, e);
  }
}

async function poll() {
  const status = document.getElementById("net-status");
  let delay = POLL_MS;
  try {
    const answer = await call("/Pad/GetOrderList");
    const cmd = (answer.resultData || [])[0];
    if (cmd) {
      await handle(cmd);
      await call("/Pad/OrderComplete", `fid=${cmd.FID}`);
      delay = 0;
    }
    backoff = POLL_MS;
    say(status, "");
    document.body.dataset.online = "1";
  } catch (e) {
    if (e.envelope) {
      backoff = POLL_MS;  // the server answered; only the command failed
    } else {
      backoff = Math.min(backoff * 2, MAX_BACKOFF_MS);
      delay = backoff;
      document.body.dataset.online = "0";
      say(status, t("stateOffline", Math.round(delay / 1000)), "error");
    }
  }
  setTimeout(poll, delay);
}

// Whether the hand is up is kept with the tab, so a reload still shows it.
const handKey = () => `mervane.hand.${me.id}`;

function showHand(up, lowered = false) {
  const status = document.getElementById("hand-status");
  if (up) sessionStorage.setItem(handKey(), "up");
  else sessionStorage.removeItem(handKey());
  document.getElementById("raise-hand").setAttribute("aria-pressed", String(up));
  document.body.dataset.hand = up ? "1" : "0";
  say(status, up ? t("handRaised") : lowered ? t("handLowered") : "");
}

async function raiseHand() {
  const status = document.getElementById("hand-status");
  // Shown up at once: a reload while the request is on its way keeps it.
  const was = sessionStorage.getItem(handKey());
  showHand(true);
  try {
    await call("/Pad/HandupStu");
  } catch (e) {
    if (!was) showHand(false);
    if (e.envelope) say(status, t("noTeacher"), "error");
    else sayError(status, e);
  }
}

// Signing out hands the open paper in first and leaves no answers behind.
async function signOutHandingIn() {
  if (!(await exam.handInBeforeSignOut())) return;
  sessionStorage.removeItem(filesKey());
  sessionStorage.removeItem(handKey());
  await signOut();
}

// Turning to another tab or window tells the teachers. Unloading the page
// does not: a reload looks just the same, and a closed page goes offline.
let unloading = false;
function leftThePage() {
  if (unloading) return;
  fetch("/api/Pad/ExitForeground", {
    method: "POST", keepalive: true, body: "",
    headers: { NET: "web", USERID: me.id },
  }).catch(() => {});
}

async function start() {
  me = await loadSession();
  if (!me) return location.replace("/");
  if (!isStudent(me.role)) return location.replace("/console");
  onSessionLostDo(backToLogin);
  applyTexts();
  document.title = `${me.name || me.id} · ${t("appName")}`;
  document.getElementById("who").textContent = t("signedInAs", me.name || me.id, me.id);
  setState({});
  document.getElementById("raise-hand").addEventListener("click", raiseHand);
  document.getElementById("sign-out").addEventListener("click", signOutHandingIn);
  window.addEventListener("pagehide", () => (unloading = true));
  window.addEventListener("beforeunload", () => (unloading = true));
  window.addEventListener("pageshow", () => (unloading = false));
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") leftThePage();
  });
  if (sessionStorage.getItem(handKey())) showHand(true);
  restoreFiles();
  checkFiles();  // a reload after a restart
  onServerChange((up) => up && checkFiles());
  restoreInbox();
  exam.init(me, document.getElementById("exam"));
  poll();
}

start();
