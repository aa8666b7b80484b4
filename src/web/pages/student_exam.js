// A student's exam: the paper, a countdown on the server's clock, answers kept
// in the browser's storage as they are given (a reload or a dropped network
// loses nothing), and submission by the student, at the end of the time or
// when the teacher takes the papers up.
import { call } from "./api.js";
import { t } from "./texts.js";
import { clear, confirmed, el, say } from "./dom.js";

const ALREADY_SUBMITTED = "operation failure,please do not submit again";
const FINISHED = "The exam finished";
let me = null;
let root = null;
let current = null;  // { paperId, doc, answers, endsAt, submitting }
let ticker = null;
let clockOffset = 0;  // server time minus this machine's time, in ms
let starting = null;  // the paper being fetched, so a resent command does not fetch it twice

const storeKey = () => `mervane.exam.${me.id}`;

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
  const legend = el("legend", {}, el("span", { class: "qno", text: t("questionNo", i + 1, q.FScore) }), " ", q.FSubject);
  const options = q.OptionsData || [];
  const field = el("fieldset", { class: "question", dataset: { qid: q.FQuestionID, index: String(i) } }, legend);
  if (options.length === 0) {
    field.append(el("label", {}, t("yourAnswer"), " ",
      el("input", { type: "text", name: q.FQuestionID, value: given })));
  } else {
    for (const o of options) {
      field.append(el("label", { class: "option" },
        el("input", { type: isMulti(q) ? "checkbox" : "radio", name: q.FQuestionID, value: o.FTag,
                      checked: isMulti(q) ? given.includes(o.FTag) : given === o.FTag }),
        ` ${o.FTag}. ${o.FOption}`));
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
    el("h1", { text: t("examTitle", doc.FPaperName) }),
    el("p", { id: "countdown", class: "countdown", role: "timer", "aria-live": "off" }),
    el("p", { class: "hint", text: t("answersSaved") }),
    el("p", { id: "exam-status", class: "status", role: "status", "aria-live": "polite" }),
    form,
  );
  tick();
  clearInterval(ticker);
  ticker = setInterval(tick, 500);
}

function tick() {
  if (!current || current.submitted) return;
  const left = Math.max(0, Math.ceil((current.endsAt - (Date.now() + clockOffset)) / 1000));
  const node = root.querySelector("#countdown");
  if (node) {
    const m = Math.floor(left / 60), s = left % 60;
    node.textContent = t("timeLeft", `${m}:${String(s).padStart(2, "0")}`);
    node.dataset.seconds = String(left);
  }
  if (left === 0) submit("time");
}

function finished(how) {
  const dialog = document.getElementById("confirm-submit");
  if (dialog.open) dialog.close();
  clearInterval(ticker);
  ticker = null;
  const doc = current && current.doc;
  current = null;
  store();
  clear(root).append(
    el("h1", { text: doc ? t("examTitle", doc.FPaperName) : t("waitingTitle") }),
    el("p", { id: "exam-done", dataset: { how }, text: t(how === "time" ? "submittedAuto" : how === "takeup" ? "submittedTakenUp" : "submitted") }),
  );
}

async function submit(how) {
  if (!current || current.submitting) return false;
  if (how === "student" && !(await confirmed(document.getElementById("confirm-submit")))) return false;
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
    status(t("submitFailed", e.message), "error");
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

// "take_up_student_paper": hand in what is there.
export async function takeUp() {
  if (current) await submit("takeup");
}

export function init(account, node) {
  me = account;
  root = node;
  const saved = load();
  if (saved && saved.paperId) start(saved.paperId).catch(() => {});
}
