// Exams: the paper catalogue with its questions, starting a test, and the
// live progress of a running exam with take-up and end.
import { call, idList, names } from "./api.js";
import { t } from "./texts.js";
import { clear, confirmed, el, say, table } from "./dom.js";
import * as tools from "./exam_tools.js";

const REFRESH_MS = 2000;
let root = null;
let timer = null;
let paper = null;      // the paper whose questions are shown
let following = null;  // the exam record whose progress is shown

function status(text, kind) {
  if (root) say(root.querySelector("#exam-status"), text, kind);
}

async function loadPapers() {
  const holder = root.querySelector("#papers");
  try {
    const papers = (await call("/Exam/GetTeacherPaper")).resultData || [];
    clear(holder);
    if (papers.length === 0) return holder.append(el("p", { text: t("noPapers") }));
    holder.append(table(t("papersTitle"), [t("colPaper"), t("colType"), t("colMinutes"), t("colCreated"), ""],
      papers.map((p) => [p.FName, p.FType, String(p.FTime), p.FCreateDate,
        el("button", { type: "button", class: "small", dataset: { paper: p.FID }, text: t("showPaper", p.FName),
                       onclick: () => showPaper(p) })]),
      { id: "papers-table" }));
  } catch (e) {
    status(t("actionFailed", e.message), "error");
  }
}

async function showPaper(p) {
  paper = p;
  const holder = clear(root.querySelector("#paper"));
  try {
    const doc = (await call("/Exam/GetPaperDetail", `paperid=${p.FID}`)).resultData;
    const questions = (doc && doc.QuestionData) || [];
    const nameInput = el("input", { id: "exam-name", value: `${p.FName} ${new Date().toLocaleDateString()}` });
    holder.append(
      el("h2", { text: t("questionsTitle", p.FName), tabindex: "-1", id: "paper-title" }),
      table(null, [t("colNo"), t("colQuestion"), t("colOptions"), t("colAnswer"), t("colScore")],
        questions.map((q, i) => [String(i + 1), q.FSubject,
          el("ul", { class: "options" }, (q.OptionsData || []).map((o) => el("li", { text: `${o.FTag}. ${o.FOption}` }))),
          q.FAnswer, String(q.FScore)]), { id: "questions-table" }),
      el("form", { class: "inline", onsubmit: (e) => { e.preventDefault(); startTest(p, nameInput.value.trim()); } },
        el("label", { for: "exam-name", text: t("examName") }), nameInput, tools.startOptions(p),
        el("button", { type: "submit", id: "start-test", text: t("startTest") })),
    );
    holder.querySelector("#paper-title").focus();
  } catch (e) {
    status(t("actionFailed", e.message), "error");
  }
}

async function startTest(p, name) {
  try {
    await tools.start(p, name || p.FName, root);
    status(t("started"));
    loadRunning();
    // Follow the exam just started: the newest record of this paper.
    const records = (await call("/Exam/GetExamRecord", "kind=0")).resultData || [];
    const mine = records.filter((r) => r.FPaperID === p.FID).sort((a, b) => b.FStartTime.localeCompare(a.FStartTime));
    if (mine.length) follow(mine[0]);
  } catch (e) {
    status(t("actionFailed", e.message), "error");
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
      records.map((r) => [r.FName, r.FPaperName, r.FStartTime, r.FEndTime, String(r.FManCount), String(r.FPostCount),
        el("button", { type: "button", class: "small", text: t("follow", r.FName), onclick: () => follow(r) })]),
      { id: "running-table" }));
    return records;
  } catch {
    return [];
  }
}

function follow(record) {
  following = record;
  loadProgress();
  tools.showExtend(root.querySelector("#extend"), record);
}

async function loadProgress() {
  const holder = root && root.querySelector("#progress");
  if (!holder || !following) return;
  const record = following;
  try {
    const papers = (await call("/Exam/GetExamUserByRecordId", `recordid=${record.FID}`)).resultData || [];
    const posted = papers.filter((p) => p.FIsPost).length;
    const pending = papers.filter((p) => !p.FIsPost).map((p) => p.FStudentID);
    clear(holder).append(
      el("h2", { text: t("progressTitle", record.FName) }),
      el("p", { id: "progress-count", dataset: { posted: String(posted), total: String(papers.length) },
                text: t("progressCount", posted, papers.length) }),
      el("progress", { max: String(papers.length || 1), value: String(posted), "aria-labelledby": "progress-count" }),
      table(null, [t("colStudent"), t("colName"), t("colSubmitted"), t("colStudentScore")],
        papers.map((p) => ({ attrs: { dataset: { user: p.FStudentID, posted: p.FIsPost ? "1" : "0" } },
          cells: [p.FStudentID, names.get(p.FStudentID) || "", p.FIsPost ? t("yes") : t("no"),
                  p.FIsPost ? `${p.FStudentScore} / ${p.FTotalScore}` : ""] })), { id: "progress-table" }),
      el("div", { class: "buttons" },
        el("button", { type: "button", id: "take-up", text: t("takeUp"), onclick: () => takeUp(record, pending) }),
        el("button", { type: "button", id: "end-exam", class: "danger", text: t("endExam"), onclick: () => endExam(record) })),
    );
  } catch (e) {
    // The record is gone (ended elsewhere): stop following it.
    following = null;
    clear(holder);
    status(t("actionFailed", e.message), "error");
  }
}

async function takeUp(record, pending) {
  if (pending.length === 0) return status(t("nobodyToTakeUp"));
  try {
    await call("/Pad/TakeUpStudentPaper", `paperid=${record.FPaperID}&userlist=${idList(pending)}`);
    status(t("takenUp"));
  } catch (e) {
    status(t("actionFailed", e.message), "error");
  }
}

async function endExam(record) {
  if (!(await confirmed(document.getElementById("confirm-end")))) return;
  try {
    await call("/Pad/EndExamByRecordId", `recordid=${record.FID}`);
    following = null;
    clear(root.querySelector("#progress"));
    clear(root.querySelector("#extend"));
    status(t("ended"));
    loadRunning();
  } catch (e) {
    status(t("actionFailed", e.message), "error");
  }
}

export function show(main) {
  root = main;
  main.append(
    el("h1", { text: t("examsTitle") }),
    el("p", { id: "exam-status", class: "status", role: "status", "aria-live": "polite" }),
    el("section", { id: "papers", class: "panel" }, el("p", { text: t("loading") })),
    el("section", { id: "paper", class: "panel" }),
    el("section", { id: "running", class: "panel" }),
    el("section", { id: "progress", class: "panel" }),
    el("section", { id: "extend", class: "panel" }),
  );
  loadPapers();
  if (paper) showPaper(paper);
  loadRunning();
  loadProgress();
  if (following) tools.showExtend(main.querySelector("#extend"), following);
  timer = setInterval(() => {
    loadRunning();
    loadProgress();
  }, REFRESH_MS);
}

export function hide() {
  const question = document.getElementById("confirm-end");
  if (question.open) question.close("no");  // the answer would land on another section
  clearInterval(timer);
  timer = null;
  root = null;
}
