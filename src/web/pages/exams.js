// Exams: the paper catalogue; starting a test (name and minutes first, the
// answer key hidden until asked for, asking before another exam is ended);
// the live progress of a running exam with take-up, end and latecomers.
import { ApiError, call, callEncoded, enc, every, form, idList, isStudent, names, onServerChange } from "./api.js";
import { formatDate, t } from "./texts.js";
import { clear, confirmed, el, say, table } from "./dom.js";
// The exam tools load with the first paper or exam shown.
const loadTools = () => import("./exam_tools.js");

const REFRESH_MS = 2000;
const OTHER_EXAM_RUNNING = "operation failure,another exam is running";
let root = null;
let stop = null;         // stops the refresh
let unwatch = null;      // stops listening for the server's return
let papersShown = false; // the catalogue loaded (else every refresh tries again)
let paper = null;        // the paper whose questions are shown
let following = null;    // the exam record whose progress is shown
let starting = false;    // a start is under way

// The top line, for what is not tied to a place further down.
function status(text, kind, error) {
  if (root) say(root.querySelector("#exam-status"), text, kind, error);
}

// Next to the control the teacher used, and brought into view.
function sayAt(id, text, kind, error) {
  const node = root && root.querySelector(`#${id}`);
  if (!node) return status(text, kind, error);
  say(node, text, kind, error);
  node.scrollIntoView({ block: "nearest" });
}

// A question in a dialog of its own; true for yes.
export async function ask(text, yes, no, danger = true) {
  const dialog = el("dialog", { "aria-labelledby": "ask-text", class: "ask" },
    el("p", { id: "ask-text", text }),
    el("form", { method: "dialog", class: "buttons" },
      el("button", { value: "yes", id: "ask-yes", class: danger ? "danger" : null, text: yes }),
      el("button", { value: "no", id: "ask-no", class: "small", autofocus: true, text: no })));
  document.body.append(dialog);
  try {
    return await confirmed(dialog);
  } finally {
    dialog.remove();
  }
}

async function loadPapers() {
  const holder = root && root.querySelector("#papers");
  if (!holder) return;
  try {
    const papers = (await call("/Exam/GetTeacherPaper")).resultData || [];
    clear(holder);
    papersShown = true;
    if (papers.length === 0) return holder.append(el("p", { text: t("noPapers") }));
    holder.append(table(t("papersTitle"), [t("colPaper"), t("colType"), t("colMinutes"), t("colCreated"), ""],
      papers.map((p) => [p.FName, p.FType, String(p.FTime), formatDate(p.FCreateDate),
        el("button", { type: "button", class: "small", dataset: { paper: p.FID }, text: t("showPaper", p.FName),
                       onclick: () => showPaper(p) })]),
      { id: "papers-table" }));
  } catch (e) {
    if (!(e instanceof TypeError)) status(t("actionFailed", e.message), "error", e);
    // Unreachable: the refresh tries again and the console says so.
  }
}

function answerKey(show) {
  const tableNode = root.querySelector("#questions-table");
  const button = root.querySelector("#toggle-key");
  if (!tableNode || !button) return;
  tableNode.classList.toggle("key-hidden", !show);
  for (const cell of tableNode.querySelectorAll("[data-key]")) cell.textContent = show ? cell.dataset.key : "•••";
  button.setAttribute("aria-pressed", show ? "true" : "false");
  button.textContent = show ? t("hideKey") : t("showKey");
}

async function showPaper(p) {
  paper = p;
  const holder = clear(root.querySelector("#paper"));
  try {
    const doc = (await callEncoded("/Exam/GetPaperDetail", `paperid=${enc(p.FID)}`)).resultData;
    const tools = await loadTools();
    const questions = (doc && doc.QuestionData) || [];
    const nameInput = el("input", { id: "exam-name", value: `${p.FName} ${formatDate(new Date(), { time: false })}` });
    const minutesInput = el("input", { id: "exam-minutes", type: "number", min: "1", max: "1440", step: "1",
                                       value: String(p.FTime > 0 ? p.FTime : 45), inputmode: "numeric" });
    holder.append(
      el("h2", { text: t("questionsTitle", p.FName), tabindex: "-1", id: "paper-title" }),
      el("form", { class: "inline", id: "start-form", onsubmit: (e) => {
        e.preventDefault();
        startTest(p, nameInput.value.trim(), minutesInput.value.trim());
      } },
        el("label", { for: "exam-name", text: t("examName") }), nameInput,
        el("label", { for: "exam-minutes", text: t("examMinutes") }), minutesInput, tools.studentPicker(),
        el("button", { type: "submit", id: "start-test", text: t("startTest") })),
      el("p", { id: "start-status", class: "status", role: "status", "aria-live": "polite" }),
      el("button", { type: "button", id: "toggle-key", class: "small", "aria-pressed": "false",
                     "aria-controls": "questions-table", text: t("showKey"),
                     onclick: (e) => answerKey(e.currentTarget.getAttribute("aria-pressed") !== "true") }),
      table(null, [t("colNo"), t("colQuestion"), t("colOptions"), t("colAnswer"), t("colScore")],
        questions.map((q, i) => [String(i + 1), q.FSubject,
          el("ul", { class: "options" }, (q.OptionsData || []).map((o) => el("li", { text: `${o.FTag}. ${o.FOption}` }))),
          el("span", { dataset: { key: q.FAnswer ?? "" }, text: "•••" }), String(q.FScore)]), { id: "questions-table" }),
    );
    answerKey(false);
    holder.querySelector("#paper-title").focus();
  } catch (e) {
    status(t("actionFailed", e.message), "error", e);
  }
}

// The running exams a start would end, as the server names them.
function replaceQuestion(running) {
  const list = running.map((r) => t("runningOpen", r.FName, r.FOpenCount)).join("; ");
  return t("replaceConfirm", list);
}

async function startTest(p, name, minutes) {
  if (starting) return;
  const button = root.querySelector("#start-test");
  starting = true;
  if (button) button.disabled = true;
  sayAt("start-status", t("starting"));
  const fields = { paperid: p.FID, name: name || p.FName, minutes };
  try {
    const chosen = (await loadTools()).chosenStudents(root);
    if (chosen) fields.students = idList(chosen);
    let answer;
    try {
      answer = await callEncoded("/Exam/StartExam", form(fields));
    } catch (e) {
      if (!(e instanceof ApiError) || e.message !== OTHER_EXAM_RUNNING) throw e;
      const running = (e.envelope && e.envelope.resultData) || [];
      if (!(await ask(replaceQuestion(running), t("startAnyway"), t("keepExam")))) {
        sayAt("start-status", t("notStarted"));
        return;
      }
      answer = await callEncoded("/Exam/StartExam", form({ ...fields, replace: idList(running.map((r) => r.FID)) }));
    }
    const record = answer.resultData || {};
    sayAt("start-status", t("startedFor", record.FName, record.FManCount));
    await loadRunning();
    follow({ FID: record.FID, FName: record.FName, FPaperID: p.FID });
  } catch (e) {
    sayAt("start-status", t("actionFailed", e.message), "error", e);
  } finally {
    starting = false;
    const again = root && root.querySelector("#start-test");
    if (again) again.disabled = false;
  }
}

async function loadRunning() {
  const holder = root && root.querySelector("#running");
  if (!holder) return [];
  try {
    const records = (await call("/Exam/GetExamRecord", "kind=1")).resultData || [];
    clear(holder);
    if (records.length === 0) holder.append(el("p", { text: t("noRunning") }));
    else holder.append(table(t("runningTitle"),
      [t("colExam"), t("colPaper"), t("colStart"), t("colEnd"), t("colStudents"), t("colSubmitted"), ""],
      records.map((r) => ({ attrs: { dataset: { record: r.FID } },
        cells: [r.FName, r.FPaperName, formatDate(r.FStartTime), formatDate(r.FEndTime), String(r.FManCount), String(r.FPostCount),
          el("button", { type: "button", class: "small", text: t("follow", r.FName), onclick: () => follow(r) })] })),
      { id: "running-table" }));
    return records;
  } catch {
    return [];
  }
}

function follow(record) {
  following = record;
  loadProgress();
  loadTools().then((tools) => {
    if (root && following === record) tools.showExtend(root.querySelector("#extend"), record);
  });
}

// Online students without a paper of the exam: they signed in after it began.
async function latecomers(papers) {
  try {
    const online = (await call("/Pad/GetOnlineUser")).resultData || [];
    const has = new Set(papers.map((p) => p.FStudentID.toLowerCase()));
    return online.filter((a) => isStudent(a.FRole) && !has.has(String(a.FUserId).toLowerCase()));
  } catch {
    return [];
  }
}

async function loadProgress() {
  const holder = root && root.querySelector("#progress");
  if (!holder || !following) return;
  const record = following;
  try {
    const papers = (await callEncoded("/Exam/GetExamUserByRecordId", `recordid=${enc(record.FID)}`)).resultData || [];
    const late = await latecomers(papers);
    if (following !== record) return;
    const posted = papers.filter((p) => p.FIsPost).length;
    const pending = papers.filter((p) => !p.FIsPost).map((p) => p.FStudentID);
    const keep = holder.querySelector("#progress-status");
    const kept = keep ? [keep.textContent, keep.className] : ["", "status"];
    clear(holder).append(
      el("h2", { text: t("progressTitle", record.FName), id: "progress-title" }),
      el("p", { id: "progress-count", dataset: { posted: String(posted), total: String(papers.length) },
                text: t("progressCount", posted, papers.length) }),
      el("progress", { max: String(papers.length || 1), value: String(posted), "aria-labelledby": "progress-count" }),
      table(null, [t("colStudent"), t("colName"), t("colSubmitted"), t("colStudentScore")],
        papers.map((p) => ({ attrs: { dataset: { user: p.FStudentID, posted: p.FIsPost ? "1" : "0" } },
          cells: [p.FStudentID, names.get(p.FStudentID) || "", p.FIsPost ? t("yes") : t("no"),
                  p.FIsPost ? `${p.FStudentScore} / ${p.FTotalScore}` : ""] })), { id: "progress-table" }),
      late.length === 0 ? "" : el("div", { id: "latecomers", class: "buttons" },
        el("p", { text: t("latecomers", late.length) }),
        late.map((a) => el("button", { type: "button", class: "small", dataset: { user: a.FUserId },
          text: t("addToExam", a.FUserName || a.FUserId), onclick: () => addToExam(record, [a.FUserId]) }))),
      el("div", { class: "buttons" },
        el("button", { type: "button", id: "take-up", text: t("takeUp"), onclick: () => takeUp(record, pending) }),
        el("button", { type: "button", id: "end-exam", class: "danger", text: t("endExam"),
                       onclick: () => endExam(record, pending.length) })),
      el("p", { id: "progress-status", class: kept[1], role: "status", "aria-live": "polite", text: kept[0] }),
    );
  } catch (e) {
    if (e instanceof TypeError) return;  // unreachable: shown as it was until the server answers
    // The record is gone (deleted elsewhere): stop following it.
    following = null;
    clear(holder);
    status(t("actionFailed", e.message), "error", e);
  }
}

async function takeUp(record, pending) {
  if (pending.length === 0) return sayAt("progress-status", t("nobodyToTakeUp"));
  try {
    await callEncoded("/Pad/TakeUpStudentPaper", `paperid=${enc(record.FPaperID)}&userlist=${idList(pending)}`);
    sayAt("progress-status", t("takenUp"));
  } catch (e) {
    sayAt("progress-status", t("actionFailed", e.message), "error", e);
  }
}

async function addToExam(record, ids) {
  try {
    const answer = await callEncoded("/Exam/AddToExam", form({ recordid: record.FID, students: idList(ids) }));
    const added = (answer.resultData || []).map((id) => names.get(id) || id).join(", ");
    await loadProgress();
    sayAt("progress-status", t("addedToExam", added));
  } catch (e) {
    sayAt("progress-status", t("actionFailed", e.message), "error", e);
  }
}

async function endExam(record, open) {
  if (!(await ask(t("endKeepsConfirm", record.FName, open), t("endExam"), t("keepExam")))) return;
  try {
    await callEncoded("/Exam/EndExam", form({ recordid: record.FID }));
    following = null;
    clear(root.querySelector("#progress"));
    clear(root.querySelector("#extend"));
    status(t("endedKept", record.FName));
    root.querySelector("#exam-status").scrollIntoView({ block: "nearest" });
    loadRunning();
  } catch (e) {
    sayAt("progress-status", t("actionFailed", e.message), "error", e);
  }
}

async function refresh() {
  if (!papersShown) await loadPapers();
  await loadRunning();
  await loadProgress();
}

export function show(main) {
  root = main;
  papersShown = false;
  main.append(
    el("h1", { text: t("examsTitle") }),
    el("p", { id: "exam-status", class: "status", role: "status", "aria-live": "polite" }),
    el("section", { id: "papers", class: "panel" }, el("p", { text: t("loading") })),
    el("section", { id: "paper", class: "panel" }),
    el("section", { id: "running", class: "panel" }),
    el("section", { id: "progress", class: "panel" }),
    el("section", { id: "extend", class: "panel" }),
  );
  if (paper) showPaper(paper);
  if (following) {
    const record = following;
    loadTools().then((tools) => {
      if (root === main && following === record) tools.showExtend(main.querySelector("#extend"), record);
    });
  }
  stop = every(REFRESH_MS, refresh);
  // Back after a restart or a lost network: the top line goes back to normal.
  unwatch = onServerChange((up) => {
    if (up) status(t("serverBack"));
  });
}

export function hide() {
  for (const d of document.querySelectorAll("dialog.ask")) if (d.open) d.close("no");
  if (stop) stop();
  if (unwatch) unwatch();
  stop = unwatch = null;
  root = null;
}
