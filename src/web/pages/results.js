// Results: the teacher's exam records; for one, the per-student table, the
// score bands and the accuracy of each question as charts, and the CSV; once
// the CSV is saved, the exam may be deleted.
import { call, callEncoded, download, enc, every, form, idList, names } from "./api.js";
import { formatDate, t } from "./texts.js";
import { chartLibrary, clear, el, saveBlob, say, table } from "./dom.js";
import { ask } from "./exams.js";
// The paper view and item analysis load with the first record shown.
const loadTools = () => import("./exam_tools.js");

const RETRY_MS = 3000;
let stop = null;
let recordsShown = false;
// Records whose CSV was saved from this page: only those offer deletion.
const exported = new Set();

let root = null;
let charts = [];
let shown = null;

function status(text, kind, error) {
  if (root) say(root.querySelector("#results-status"), text, kind, error);
}

function dropCharts() {
  for (const c of charts) c.destroy();
  charts = [];
}

async function loadRecords() {
  const holder = root && root.querySelector("#records");
  if (!holder) return;
  try {
    const records = (await call("/Exam/GetExamRecord", "kind=0")).resultData || [];
    clear(holder);
    recordsShown = true;
    if (records.length === 0) return holder.append(el("p", { text: t("noRecords") }));
    records.sort((a, b) => b.FStartTime.localeCompare(a.FStartTime));
    holder.append(table(t("recordsTitle"),
      [t("colExam"), t("colPaper"), t("colStart"), t("colStudents"), t("colSubmitted"), ""],
      records.map((r) => [r.FName, r.FPaperName, formatDate(r.FStartTime), String(r.FManCount), String(r.FPostCount),
        el("button", { type: "button", class: "small", dataset: { record: r.FID }, text: t("show", r.FName),
                       onclick: () => showRecord(r) })]),
      { id: "records-table" }));
  } catch (e) {
    // Unreachable: tried again until the server answers.
    if (!(e instanceof TypeError)) status(t("actionFailed", e.message), "error", e);
  }
}

async function chart(canvas, labels, values, label, max) {
  const Chart = await chartLibrary();
  if (!Chart || !canvas.isConnected) return;
  const accent = getComputedStyle(document.documentElement).getPropertyValue("--accent").trim() || "#2563eb";
  charts.push(new Chart(canvas, {
    type: "bar",
    data: { labels, datasets: [{ label, data: values, backgroundColor: accent }] },
    options: {
      responsive: true,
      maintainAspectRatio: false,
      animation: false,
      plugins: { legend: { display: false } },
      scales: { y: { beginAtZero: true, max, ticks: { precision: 0 } } },
    },
  }));
}

async function showRecord(record) {
  shown = record;
  dropCharts();
  const holder = clear(root.querySelector("#result"));
  holder.append(el("p", { text: t("loading") }));
  try {
    const id = record.FID;
    const papersAnswer = await callEncoded("/Exam/GetExamPaperResult", `recordid=${enc(id)}`).catch(() => null);
    const docs = (papersAnswer && papersAnswer.resultData) || [];
    if (docs.length === 0) {
      clear(holder).append(el("p", { text: t("noResults") }));
      return;
    }
    const students = docs.map((d) => d.FStudentID);
    const questions = (docs[0].QuestionData || []).map((q) => q.FQsID);
    const [tools, bands, perQuestion, perStudent] = await Promise.all([
      loadTools(),
      callEncoded("/Exam/StatisticsExamRecord", `recordid=${enc(id)}`),
      callEncoded("/Exam/StatisticsExamQuestion", `recordid=${enc(id)}&qids=${idList(questions)}`),
      // This route decodes neither value.
      call("/Exam/StatisticsExamStudent", `recordid=${id}&sids=${idList(students)}`),
    ]);
    if (shown !== record) return;  // another record was chosen meanwhile
    const b = bands.resultData || {};
    const counts = perStudent.resultData || [];
    const accuracy = (perQuestion.resultData || []).map((q) => (q.FCount1 ? Math.round((100 * q.FCount2) / q.FCount1) : 0));

    const bandCanvas = el("canvas", { id: "bands-chart", role: "img", "aria-label": t("bandsTitle") });
    const accuracyCanvas = el("canvas", { id: "accuracy-chart", role: "img", "aria-label": t("accuracyTitle") });
    clear(holder).append(
      el("h2", { text: t("resultsOf", record.FName), tabindex: "-1", id: "result-title" }),
      el("div", { class: "buttons" },
        el("button", { type: "button", id: "download-csv", text: t("downloadCsv"), onclick: () => downloadCsv(record) }),
        el("button", { type: "button", id: "delete-exam", class: "danger", text: t("deleteExam"),
                       hidden: !exported.has(record.FID), onclick: () => deleteExam(record) })),
      el("p", { id: "record-status", class: "status", role: "status", "aria-live": "polite",
                text: exported.has(record.FID) ? "" : t("deleteAfterCsv") }),
      table(null, [t("colStudent"), t("colName"), t("colScore"), t("colSubmitted"), t("colPostTime"), t("colCorrect"),
                   t("colWrong"), t("colBlank"), ""],
        docs.map((d, i) => {
          const c = counts[i] || { FCount1: 0, FCount2: 0, FCount3: 0 };
          const wrong = Math.max(0, c.FCount1 - c.FCount2 - c.FCount3);
          return { attrs: { dataset: { user: d.FStudentID } },
                   cells: [d.FStudentID, names.get(d.FStudentID) || "", `${d.FStudentScore} / ${d.FTotalScore}`,
                           d.FIsPost ? t("yes") : t("no"), d.FIsPost ? formatDate(d.FPostTimeExt) : "",
                           String(c.FCount2), String(wrong), String(c.FCount3),
                           el("button", { type: "button", class: "small", dataset: { paper: d.FID },
                                          text: t("openPaper", d.FStudentID),
                                          onclick: () => tools.showPaper(holder.querySelector("#paper-view"), d) })] };
        }), { id: "results-table" }),
      el("div", { class: "charts" },
        el("figure", {}, el("figcaption", { text: t("bandsTitle") }), el("div", { class: "chart-box" }, bandCanvas)),
        el("figure", {}, el("figcaption", { text: t("accuracyTitle") }), el("div", { class: "chart-box" }, accuracyCanvas))),
      el("section", { id: "paper-view" }),
      el("section", { id: "item-analysis" }),
    );
    tools.itemAnalysis(holder.querySelector("#item-analysis"), record, charts, (done) => {
      status(done, "ok");
      showRecord(record);
    });
    chart(bandCanvas, [t("bandLow"), t("bandMid"), t("bandHigh"), t("bandFull")],
          [b.FCount1 || 0, b.FCount4 || 0, b.FCount3 || 0, b.FCount2 || 0], t("papersInBand"));
    chart(accuracyCanvas, questions.map((_, i) => t("questionLabel", i + 1)), accuracy, t("accuracyAxis"), 100);
    holder.querySelector("#result-title").focus();
  } catch (e) {
    clear(holder);
    status(t("actionFailed", e.message), "error", e);
  }
}

function recordStatus(text, kind, error) {
  const node = root && root.querySelector("#record-status");
  if (node) say(node, text, kind, error);
  else status(text, kind, error);
}

async function downloadCsv(record) {
  try {
    const { blob, name } = await download("/Export/ResultsCsv", `recordid=${enc(record.FID)}`, true);
    saveBlob(blob, name);
    exported.add(record.FID);
    const button = root && root.querySelector("#delete-exam");
    if (button) button.hidden = false;
    recordStatus("");
  } catch (e) {
    recordStatus(t("actionFailed", e.message), "error", e);
  }
}

async function deleteExam(record) {
  if (!(await ask(t("deleteConfirm", record.FName), t("deleteExam"), t("keepRecord")))) return;
  try {
    await callEncoded("/Exam/DeleteExam", form({ recordid: record.FID }));
    exported.delete(record.FID);
    shown = null;
    dropCharts();
    clear(root.querySelector("#result"));
    status(t("deleted", record.FName));
    loadRecords();
  } catch (e) {
    recordStatus(t("actionFailed", e.message), "error", e);
  }
}

export function show(main) {
  root = main;
  main.append(
    el("h1", { text: t("resultsTitle") }),
    el("p", { id: "results-status", class: "status", role: "status", "aria-live": "polite" }),
    el("section", { id: "records", class: "panel" }, el("p", { text: t("loading") })),
    el("section", { id: "result", class: "panel" }),
  );
  recordsShown = false;
  // Tried until the list is in (a server just restarted, a lost network).
  stop = every(RETRY_MS, async () => {
    if (!recordsShown) await loadRecords();
  });
  if (shown) showRecord(shown);
}

export function hide() {
  for (const d of document.querySelectorAll("dialog.ask")) if (d.open) d.close("no");
  if (stop) stop();
  stop = null;
  dropCharts();
  root = null;
}
