// An exam on the student's page: the paper of a "startdotest" command, a
// countdown by the server's clock, answers kept in the browser's storage as
// they are given (a reload or a lost network loses nothing) and the paper
// handed in on request, when time is up or when the teacher takes it up.
import { call } from "./api.js";
import { t } from "./texts.js";
import { clear, el, say } from "./dom.js";
import { backoff, isNetworkError } from "./student_net.js";

const ALREADY_IN = "operation failure,please do not submit again";
const NO_PAPER = "operation failure,unable to find the exam paper";
const FINISHED = "The exam finished";

let key = "";
let onChange = () => {};
let state = null; // what is stored: the paper, the answers, the end and the clock
let offset = 0; // server time (as local-time milliseconds) minus performance.now()
let ticker = null;
let retries = 0;
let retryTimer = null;
let submitting = false;
let refused = false; // the server turned the paper down: no more automatic hand-ins

// Server times are local times without a zone: kept as if they were UTC.
export function serverMs(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/.exec(text || "");
  return m ? Date.UTC(+m[1], m[2] - 1, +m[3], +m[4], +m[5], +m[6]) : NaN;
}

function now() {
  return performance.now() + offset;
}

function save() {
  if (state) localStorage.setItem(key, JSON.stringify(state));
  else localStorage.removeItem(key);
  onChange();
}

function load() {
  try {
    const s = JSON.parse(localStorage.getItem(key) || "null");
    return s && typeof s.paperId === "string" && s.doc ? s : null;
  } catch {
    return null;
  }
}

export function setUp(userId, hooks) {
  key = `mervane.exam.${userId}`;
  onChange = hooks.onChange || onChange;
}

export function running() {
  return !!state && !state.submitted;
}

function status(text, kind) {
  const node = document.getElementById("exam-status");
  if (node) say(node, text, kind);
}

async function syncClock() {
  const before = performance.now();
  const answer = await call("/Exam/GetNowTime");
  const after = performance.now();
  const at = serverMs(answer.resultData);
  // The server's time is cut to the second: take the middle of that second.
  if (!Number.isNaN(at)) offset = at + 500 - (before + after) / 2;
  state.skew = offset + performance.now() - Date.now();
}

function endOf(doc, fallbackStart) {
  const end = serverMs(doc.FEndTimeExt);
  if (!Number.isNaN(end)) return end;
  const start = serverMs(doc.FStartTimeExt);
  return (Number.isNaN(start) ? fallbackStart : start) + doc.FTime * 60000;
}

// Only what the page shows and sends back is kept.
function keepDoc(doc) {
  return {
    FID: doc.FID, FPaperID: doc.FPaperID, FPaperName: doc.FPaperName, FRecordID: doc.FRecordID,
    FTime: doc.FTime, FTotalScore: doc.FTotalScore,
    QuestionData: (doc.QuestionData || []).map((q) => ({
      FQuestionID: q.FQuestionID, FSubject: q.FSubject, FType: q.FType, FScore: q.FScore,
      OptionsData: (q.OptionsData || []).map((o) => ({ FTag: o.FTag, FOption: o.FOption })),
    })),
  };
}

// Opens the paper of a "startdotest" command. Resent for a paper already on
// screen (a reload, a new login) it only refreshes the end and the clock.
export async function open(paperId) {
  if (!paperId) return;
  if (state && state.paperId === paperId && state.submitted) return;
  if (state && state.paperId !== paperId && !state.submitted) {
    // A new exam while the last paper is still out: that one goes in first.
    await submit("replaced");
    if (state && !state.submitted) {
      clearTimeout(retryTimer);
      throw new TypeError("the last paper is not in yet");
    }
  }
  let doc;
  try {
    doc = (await call("/Exam/GetStudentPaper", `paperid=${paperId}`)).resultData;
  } catch (e) {
    if (isNetworkError(e)) throw e;
    if (state && state.paperId === paperId && e.message === FINISHED) return submit("time");
    showMessage(e.message === FINISHED ? t("examFinished") : t("examUnavailable", e.message));
    return;
  }
  const same = !!state && state.paperId === paperId;
  const shown = same && !!document.getElementById("paper");
  const answers = same ? state.answers : {};
  state = { paperId, doc: keepDoc(doc), answers, submitted: false, pending: same && state.pending, skew: 0, end: NaN };
  refused = false;
  await syncClock();
  state.end = endOf(doc, now());
  save();
  if (shown) tick();
  else render();
  if (state.pending) submit("retry");
}

// After a reload: the stored paper at once (also with no network), then a
// fresh copy and clock from the server when it answers.
export function resume() {
  const stored = load();
  if (!stored) return;
  state = stored;
  offset = (stored.skew || 0) + Date.now() - performance.now();
  if (state.submitted) return showDone(t("handedIn"));
  render();
  if (state.pending) return submit("retry");
  open(state.paperId).catch(() => {});
}

export function takeUp(reference) {
  if (!running()) return;
  const d = state.doc;
  if (reference && ![d.FPaperID, d.FID, d.FRecordID].includes(reference)) return;
  return submit("takeup");
}

// The poll found the server again: a submission waiting for it goes now.
export function retryPending() {
  if (state && state.pending && !state.submitted && !submitting) {
    clearTimeout(retryTimer);
    submit("retry");
  }
}

function answerSheet() {
  const rows = state.doc.QuestionData.map((q) => ({ FQuestionID: q.FQuestionID, FAnswer: state.answers[q.FQuestionID] ?? "" }));
  // The route reads its value up to the next "=", so none may stand in the JSON text.
  return `resultdata=${JSON.stringify({ FID: state.paperId, resultdata: rows }).replace(/=/g, "\\u003d")}`;
}

const doneText = {
  time: () => t("handedInTime"),
  takeup: () => t("handedInTakeUp"),
  replaced: () => t("handedIn"),
  asked: () => t("handedIn"),
  retry: () => t("handedIn"),
};

// Hands the paper in. A lost network keeps it waiting (answers and all) and
// tries again with back-off; the server refusing a second hand-in means the
// first one arrived.
async function submit(why) {
  if (!state || state.submitted || submitting) return;
  submitting = true;
  state.pending = true;
  save();
  lockInputs(true);
  try {
    await call("/Exam/PostAnswer", answerSheet());
    finish(doneText[why]());
  } catch (e) {
    if (isNetworkError(e)) {
      status(t("handInWaiting"), "error");
      retries += 1;
      retryTimer = setTimeout(() => submit(why), backoff(retries));
    } else if (e.message === ALREADY_IN) {
      finish(t("handedIn"));
    } else if (e.message === NO_PAPER) {
      state = null;
      save();
      showMessage(t("examEnded"));
    } else {
      refused = true;
      state.pending = false;
      save();
      lockInputs(false);
      status(t("handInFailed", e.message), "error");
    }
  } finally {
    submitting = false;
  }
}

function finish(text) {
  retries = 0;
  state.submitted = true;
  state.pending = false;
  state.answers = {};
  save();
  showDone(text);
}

function lockInputs(locked) {
  for (const e of document.querySelectorAll("#paper input, #submit-paper")) e.disabled = locked;
}

function stopTicker() {
  clearInterval(ticker);
  ticker = null;
}

function showMessage(text) {
  stopTicker();
  const section = clear(document.getElementById("exam"));
  section.hidden = true;
  document.getElementById("idle").hidden = false;
  say(document.getElementById("student-status"), text);
  onChange();
}

function showDone(text) {
  stopTicker();
  const section = clear(document.getElementById("exam"));
  section.hidden = false;
  document.getElementById("idle").hidden = true;
  section.append(el("div", { class: "exam-done", id: "exam-done" },
    el("h1", { id: "exam-title", text: state ? state.doc.FPaperName : "" }),
    el("p", { role: "status", text })));
  onChange();
}

function answeredCount() {
  return state.doc.QuestionData.filter((q) => (state.answers[q.FQuestionID] ?? "") !== "").length;
}

function setAnswer(qid, value) {
  if (!running()) return;
  state.answers[qid] = value;
  save();
  const n = document.getElementById("answered");
  if (n) n.textContent = t("answeredCount", answeredCount(), state.doc.QuestionData.length);
}

function multiple(q) {
  return /multi/i.test(q.FType || "");
}

function questionField(q, i) {
  const qid = q.FQuestionID;
  const given = state.answers[qid] ?? "";
  const name = `q${i}`;
  const legend = el("legend", {}, `${i + 1}. ${q.FSubject} `, el("span", { class: "points", text: t("points", q.FScore) }));
  if (q.OptionsData.length === 0) {
    return el("fieldset", { class: "question", dataset: { question: qid } }, legend,
      el("input", { type: "text", name, value: given, "aria-label": t("yourAnswer"),
                    oninput: (e) => setAnswer(qid, e.target.value) }));
  }
  const many = multiple(q);
  const pick = (e) => {
    const field = e.target.closest("fieldset");
    const tags = [...field.querySelectorAll("input:checked")].map((x) => x.value);
    setAnswer(qid, tags.join(""));
  };
  return el("fieldset", { class: "question", dataset: { question: qid } }, legend,
    q.OptionsData.map((o) => el("label", { class: "option" },
      el("input", { type: many ? "checkbox" : "radio", name, value: o.FTag, dataset: { tag: o.FTag },
                    checked: many ? given.includes(o.FTag) : given === o.FTag, onchange: pick }),
      el("span", { text: `${o.FTag}. ${o.FOption}` }))));
}

function clockText(ms) {
  const s = Math.max(0, Math.ceil(ms / 1000));
  const h = Math.floor(s / 3600);
  const mm = String(Math.floor((s % 3600) / 60)).padStart(2, "0");
  const ss = String(s % 60).padStart(2, "0");
  return h > 0 ? `${h}:${mm}:${ss}` : `${mm}:${ss}`;
}

function tick() {
  const node = document.getElementById("countdown");
  if (!node || !running()) return stopTicker();
  if (Number.isNaN(state.end)) {
    node.textContent = "–";
    return;
  }
  const left = state.end - now();
  node.textContent = clockText(left);
  node.dataset.left = String(Math.max(0, Math.ceil(left / 1000)));
  node.classList.toggle("low", left < 60000);
  if (left <= 0 && !state.pending && !refused) submit("time");
}

function askToSubmit() {
  const dialog = document.getElementById("confirm-submit");
  document.getElementById("confirm-text").textContent =
    t("handInQuestion", answeredCount(), state.doc.QuestionData.length);
  dialog.returnValue = "";
  dialog.onclose = () => {
    if (dialog.returnValue === "yes") submit("asked");
  };
  dialog.showModal();
}

function render() {
  const d = state.doc;
  const section = clear(document.getElementById("exam"));
  document.getElementById("idle").hidden = true;
  section.hidden = false;
  section.append(
    el("div", { class: "exam-head" },
      el("h1", { id: "exam-title", text: d.FPaperName }),
      el("span", { id: "answered", class: "answered", text: t("answeredCount", answeredCount(), d.QuestionData.length) }),
      el("span", { class: "countdown-wrap" }, `${t("timeLeft")} `,
        el("span", { id: "countdown", class: "countdown", role: "timer", "aria-label": t("timeLeft") }))),
    el("p", { id: "exam-status", class: "status", role: "status", "aria-live": "polite" }),
    el("form", { id: "paper", onsubmit: (e) => e.preventDefault() }, d.QuestionData.map(questionField)),
    el("div", { class: "exam-foot" },
      el("button", { type: "button", id: "submit-paper", text: t("handIn"), onclick: askToSubmit }),
      el("span", { class: "answered", text: t("totalScore", d.FTotalScore) })));
  if (state.pending) lockInputs(true);
  stopTicker();
  ticker = setInterval(tick, 250);
  tick();
  onChange();
}
