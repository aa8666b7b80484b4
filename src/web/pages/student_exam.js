// A student's exam: the paper, a countdown on the server's clock, answers kept
// in the browser's storage as they are given (a reload or a dropped network
// loses nothing), and submission by the student, at the end of the time or
// when the teacher takes the papers up.
import { call } from "./api.js";
import { formatDate, t } from "./texts.js";
import { clear, confirmed, el, say, sayError } from "./dom.js";

const ALREADY_SUBMITTED = "operation failure,please do not submit again";
const FINISHED = "The exam finished";
let me = null;
let root = null;
let current = null;  // { paperId, doc, answers, endsAt, submitting }
let ticker = null;
let clockOffset = 0;  // server time minus this machine's time, in ms
let starting = null;  // the paper being fetched, so a resent command does not fetch it twice

const storeKey = () => `mervane.exam.${me.id}`;
// Where the student was on the paper, so a reload returns there.
const scrollKey = () => `mervane.examScroll.${me.id}`;
const WARN_AT = [300, 60];  // seconds left: a warning at 5 and at 1 minute

// The files stay hidden while a paper is open.
function running(on) {
  document.body.dataset.exam = on ? "1" : "0";
}

function load() {
  try {
    return JSON.parse(localStorage.getItem(storeKey()) || "null");
  } catch {
    return null;
  }
}

function store() {
  if (!current) return localStorage.removeItem(storeKey());
  localStorage.setItem(storeKey(), JSON.stringify({ paperId: current.paperId, answers: current.answers,
                                                   name: current.doc.FPaperName }));
}

// "YYYY-MM-DD HH:MM:SS" (or with "/") as milliseconds; both sides use the
// server's wall clock, so only differences matter.
function parseTime(text) {
  const m = /^(\d{4})[-/](\d\d)[-/](\d\d) (\d\d):(\d\d):(\d\d)$/.exec(text || "");
  return m ? Date.UTC(+m[1], m[2] - 1, +m[3], +m[4], +m[5], +m[6]) : NaN;
}

async function syncClock() {
  const before = Date.now();
  const answer = await call("/Exam/GetNowTime");
  const server = parseTime(answer.resultData);
  if (!Number.isNaN(server)) clockOffset = server - (before + Date.now()) / 2;
}

function status(text, kind) {
  const node = root.querySelector("#exam-status");
  if (node) say(node, text, kind);
}

function isMulti(q) {
  return /multi/i.test(q.FType || "");
}

function answerOf(q, form) {
  const inputs = [...form.querySelectorAll(`[name="${CSS.escape(q.FQuestionID)}"]`)];
  if (inputs.length === 1 && inputs[0].type === "text") return inputs[0].value;
  return inputs.filter((i) => i.checked).map((i) => i.value).join("");
}

// One question of a paper document (as /Exam/GetStudentPaper gives it), as
// the student sees it; given is the answer so far. The console's preview
// shows papers with it too.
export function questionField(q, i, given = "") {
  const legend = el("legend", {}, el("span", { class: "qno", text: Number(q.FScore) === 1 ? t("questionNoOnePoint", i + 1) : t("questionNo", i + 1, q.FScore) }), " ",
    el("span", { class: "qtext", dir: "auto", text: q.FSubject }));
  const options = q.OptionsData || [];
  const field = el("fieldset", { class: "question", dataset: { qid: q.FQuestionID, index: String(i) } }, legend);
  if (options.length === 0) {
    field.append(el("label", { class: "written" }, t("yourAnswer"), " ",
      el("input", { type: "text", name: q.FQuestionID, value: given, dir: "auto" })));
  } else {
    for (const o of options) {
      field.append(el("label", { class: "option" },
        el("input", { type: isMulti(q) ? "checkbox" : "radio", name: q.FQuestionID, value: o.FTag,
                      checked: isMulti(q) ? given.includes(o.FTag) : given === o.FTag }),
        el("span", { class: "otext", dir: "auto", text: `${o.FTag}. ${o.FOption}` })));
    }
  }
  return field;
}

function renderPaper() {
  const { doc } = current;
  const form = el("form", { id: "paper-form", onsubmit: (e) => { e.preventDefault(); submit("student"); } });
  form.addEventListener("change", () => {
    for (const q of doc.QuestionData || []) current.answers[q.FQuestionID] = answerOf(q, form);
    store();
  });
  form.addEventListener("input", () => {
    for (const q of doc.QuestionData || []) current.answers[q.FQuestionID] = answerOf(q, form);
    store();
  });
  (doc.QuestionData || []).forEach((q, i) => form.append(questionField(q, i, current.answers[q.FQuestionID] || "")));
  form.append(el("button", { type: "submit", id: "submit-paper", text: t("submitPaper") }));
  clear(root).append(
    el("h1", { dir: "auto", text: t("examTitle", doc.FPaperName) }),
    el("div", { class: "countdown-bar" },
      el("p", { id: "countdown", class: "countdown", role: "timer", "aria-live": "off" }),
      el("p", { id: "time-warning", class: "time-warning", role: "alert" })),
    el("p", { class: "hint", text: t("answersSaved") }),
    el("p", { id: "exam-status", class: "status", role: "status", "aria-live": "polite" }),
    form,
  );
  running(true);
  current.warned = WARN_AT.filter((s) => s >= secondsLeft()).slice(0, -1);  // only the latest that applies is said
  tick();
  clearInterval(ticker);
  ticker = setInterval(tick, 500);
  restoreScroll();
}

function secondsLeft() {
  return Math.max(0, Math.ceil((current.endsAt - (Date.now() + clockOffset)) / 1000));
}

let scrollTimer = null;
function keepScroll() {
  if (!current || scrollTimer) return;
  scrollTimer = setTimeout(() => {
    scrollTimer = null;
    if (current) sessionStorage.setItem(scrollKey(), JSON.stringify({ paperId: current.paperId, y: window.scrollY }));
  }, 200);
}

function restoreScroll() {
  try {
    const kept = JSON.parse(sessionStorage.getItem(scrollKey()) || "null");
    if (kept && kept.paperId === current.paperId) window.scrollTo(0, kept.y);
  } catch {
    // Nothing kept.
  }
}

function unanswered() {
  const form = root.querySelector("#paper-form");
  return (current.doc.QuestionData || []).filter((q) => !(form ? answerOf(q, form) : current.answers[q.FQuestionID]))
    .length;
}

function tick() {
  if (!current || current.submitted) return;
  const left = secondsLeft();
  const node = root.querySelector("#countdown");
  if (node) {
    const m = Math.floor(left / 60), s = left % 60;
    node.textContent = t("timeLeft", `${m}:${String(s).padStart(2, "0")}`);
    node.dataset.seconds = String(left);
    node.classList.toggle("short", left <= WARN_AT[0]);
  }
  const warning = root.querySelector("#time-warning");
  for (const at of WARN_AT) {
    if (left <= at && left > 0 && !current.warned.includes(at)) {
      current.warned.push(at);
      if (warning) {
        warning.textContent = t(at === 60 ? "timeWarning1" : "timeWarning5");
        warning.dataset.at = String(at);
      }
    }
  }
  if (left === 0) submit("time");
}

// What was handed in, question by question, as the student gave it.
function summary(doc, answers) {
  const rows = (doc.QuestionData || []).filter((q) => q.FSubject !== undefined);
  if (rows.length === 0) return null;
  const given = rows.filter((q) => answers[q.FQuestionID]).length;
  return el("section", { id: "exam-summary", "aria-labelledby": "summary-title" },
    el("h2", { id: "summary-title", text: t("summaryTitle") }),
    el("p", { id: "summary-count", dataset: { answered: String(given), total: String(rows.length) },
              text: t("summaryCount", given, rows.length, formatDate(new Date())) }),
    el("ol", { class: "summary" }, rows.map((q) => {
      const a = answers[q.FQuestionID] || "";
      return el("li", { dataset: { qid: q.FQuestionID } },
        el("span", { class: "qtext", dir: "auto", text: q.FSubject }), " ",
        el("strong", { dir: "auto", class: a ? "" : "none", text: a || t("summaryNoAnswer") }));
    })));
}

function finished(how) {
  const dialog = document.getElementById("confirm-submit");
  if (dialog.open) dialog.close();
  clearInterval(ticker);
  ticker = null;
  const doc = current && current.doc;
  const answers = current ? { ...current.answers } : {};
  current = null;
  store();
  sessionStorage.removeItem(scrollKey());
  running(false);
  clear(root).append(
    el("h1", { dir: "auto", text: doc ? t("examTitle", doc.FPaperName) : t("waitingTitle") }),
    el("p", { id: "exam-done", dataset: { how }, text: t(how === "time" ? "submittedAuto" : how === "takeup" ? "submittedTakenUp" : "submitted") }),
    doc ? summary(doc, answers) : null,
  );
}

async function submit(how) {
  if (!current || current.submitting) return false;
  if (how === "student") {
    const open = unanswered();
    const total = (current.doc.QuestionData || []).length;
    const text = document.getElementById("confirm-text");
    text.textContent = open ? t("submitConfirmOpen", open, total) : t("submitConfirm");
    text.dataset.unanswered = String(open);
    if (!(await confirmed(document.getElementById("confirm-submit")))) return false;
  }
  if (!current || current.submitting) return false;  // time ran out or the papers were taken up meanwhile
  current.submitting = true;
  const form = root.querySelector("#paper-form");
  if (form) for (const q of current.doc.QuestionData || []) current.answers[q.FQuestionID] = answerOf(q, form);
  store();
  status(t("submitting"));
  const sheet = {
    FID: current.paperId,
    resultdata: (current.doc.QuestionData || []).map((q) => ({ FQuestionID: q.FQuestionID, FAnswer: current.answers[q.FQuestionID] || "" })),
  };
  try {
    await call("/Exam/PostAnswer", `resultdata=${JSON.stringify(sheet)}`);
    finished(how);
    return true;
  } catch (e) {
    if (e.envelope && e.envelope.resultMsg === ALREADY_SUBMITTED) {
      finished(how);
      return true;
    }
    current.submitting = false;
    const node = root.querySelector("#exam-status");
    if (node) sayError(node, e, t("submitFailedKept"));
    // Time ran out or the papers were taken up: keep trying until it is in.
    const paperId = current.paperId;
    if (how === "time" || how === "takeup") setTimeout(() => current && current.paperId === paperId && submit(how), 2000);
    failure = e;
    return false;
  }
}
let failure = null;  // why the last hand-in failed

// Before the student signs out: the open paper is handed in, and the answers
// kept in this browser are removed, so the next person at this computer
// finds none. When the hand-in fails the student is warned first and may
// stay signed in; true when signing out may go on.
export async function handInBeforeSignOut() {
  if (current && !current.submitted) {
    while (current && current.submitting) await new Promise((r) => setTimeout(r, 100));
    if (current && !(await submit("signout"))) {
      if (!window.confirm(t("signOutNotHandedIn", failure ? failure.message : ""))) return false;
    }
  }
  clearInterval(ticker);
  current = null;
  localStorage.removeItem(storeKey());
  sessionStorage.removeItem(scrollKey());
  return true;
}

// "startdotest": the student paper's id. Also called again after a reload.
export async function start(paperId) {
  if ((current && current.paperId === paperId) || starting === paperId) return;
  if (current) {
    // A new exam while a paper is still open: that one goes in as it stands
    // first. Until it is in, the start command stays queued.
    await submit("takeup");
    if (current) throw new TypeError("the open paper is not in yet");
  }
  starting = paperId;
  try {
    await open(paperId);
  } finally {
    starting = null;
  }
}

async function open(paperId) {
  const saved = load();
  const answers = saved && saved.paperId === paperId ? saved.answers || {} : {};
  let answer;
  try {
    answer = await call("/Exam/GetStudentPaper", `paperid=${paperId}`);
  } catch (e) {
    // The time ran out while the page was away: what it kept still goes in
    // (the server takes a paper after its end, but no longer hands it out).
    if (e.envelope && e.envelope.resultMsg === FINISHED && saved && saved.paperId === paperId) {
      const rows = Object.keys(answers).map((id) => ({ FQuestionID: id }));
      current = { paperId, doc: { FPaperName: saved.name || "", QuestionData: rows }, answers, endsAt: 0 };
      await submit("time");
      return;
    }
    throw e;
  }
  const doc = answer.resultData;
  if (!doc || doc.FIsPost) {
    if (saved && saved.paperId === paperId) localStorage.removeItem(storeKey());
    return;
  }
  await syncClock().catch(() => {});
  let endsAt = parseTime(doc.FEndTimeExt);
  if (Number.isNaN(endsAt)) endsAt = parseTime(doc.FStartTimeExt) + (doc.FTime || 0) * 60000;
  current = { paperId, doc, answers, endsAt, submitting: false };
  store();
  renderPaper();
}

// "examtime_stu": the teacher gave more time; the countdown follows.
export function moveEnd(content) {
  const { paperid, end } = JSON.parse(content || "{}");
  const endsAt = parseTime(end);
  if (!current || current.paperId !== paperid || Number.isNaN(endsAt)) return;
  current.endsAt = endsAt;
  store();
}

// "take_up_student_paper": hand in what is there.
export async function takeUp() {
  if (current) await submit("takeup");
}

export function init(account, node) {
  me = account;
  root = node;
  running(false);
  window.addEventListener("scroll", keepScroll, { passive: true });
  const saved = load();
  if (saved && saved.paperId) start(saved.paperId).catch(() => {});
}
