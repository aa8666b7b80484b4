// Papers: the list, the editor (questions of four kinds, reordered, previewed
// as the student page shows them) and the import of question files. The
// server makes every check (the ones `mervane paper import` makes); this page
// only gathers what the teacher typed and shows what the server says.
import { ApiError, call, download } from "./api.js";
import { t } from "./texts.js";
import { clear, confirmed, el, fileChooser, saveBlob, say, table } from "./dom.js";
import { questionField } from "./student_exam.js";

const LETTERS = "ABCDEFGHIJ";
const KINDS = ["single", "multiple", "truefalse", "text"];
const KIND_TEXT = { single: "peKindSingle", multiple: "peKindMultiple", truefalse: "peKindTrueFalse", text: "peKindText" };
// One request carries the whole file; the server takes at most this many bytes
// (headers included), so leave them room.
const MAX_REQUEST = 1024000;
const HEADER_ROOM = 4096;

let root = null;
let paper = null;  // the paper in the editor: { FID, FName, FTime, FType, records, questions: [...] }

function status(text, kind) {
  const node = root && root.querySelector("#pe-status");
  if (node) say(node, text, kind);
}

function failed(e, key = "actionFailed") {
  const tooLarge = e instanceof ApiError && e.message === "HTTP 413";
  status(tooLarge ? t("peTooLarge") : t(key, e.message.replace(/^operation failure,/, "")), "error");
}

// An id no paper is likely to have: the name's letters and the time.
function newPaperId(name) {
  const base = name.toLowerCase().normalize("NFKD").replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "").slice(0, 30);
  return `${base || "paper"}-${Date.now().toString(36)}`;
}

// A stored question as the editor holds it.
function fromRow(row) {
  const options = LETTERS.split("").map((l) => row[`FOption${l}`] || "");
  let count = 0;
  options.forEach((o, i) => { if (o) count = i + 1; });
  const kind = KINDS.includes(row.FType) ? row.FType : /multi/i.test(row.FType || "") ? "multiple" : count ? "single" : "text";
  return { FSubject: row.FSubject || "", kind, options, count: Math.max(count, 2), answer: row.FAnswer || "",
           FScore: row.FScore ?? 1, FType: row.FType };
}

function blankQuestion() {
  return { FSubject: "", kind: "single", options: Array(10).fill(""), count: 2, answer: "", FScore: 1 };
}

// The paper file the server reads, from what is on screen.
function toFile(id) {
  return {
    FID: id, FName: paper.FName, FType: paper.FType || "test", FTime: paper.FTime,
    questions: paper.questions.map((q, i) => {
      const row = { FID: `${id}-q${i + 1}`, FSubject: q.FSubject, FScore: q.FScore, FType: q.kind, FOrderBy: i + 1 };
      if (q.kind === "truefalse") {
        row.FOptionA = "True";
        row.FOptionB = "False";
        row.FAnswer = q.answer === "B" ? "B" : q.answer === "A" ? "A" : "";
      } else if (q.kind === "text") {
        row.FAnswer = q.answer;
      } else {
        q.options.slice(0, q.count).forEach((o, k) => { if (o) row[`FOption${LETTERS[k]}`] = o; });
        row.FAnswer = [...q.answer].filter((l) => q.options[LETTERS.indexOf(l)]).sort().join("");
      }
      return row;
    }),
  };
}

// The paper as /Exam/GetStudentPaper would give it to a student.
function asStudentDoc(file) {
  return {
    FPaperName: file.FName,
    QuestionData: file.questions.map((r) => ({
      FQuestionID: r.FID, FSubject: r.FSubject, FScore: r.FScore, FType: r.FType,
      OptionsData: LETTERS.split("").filter((l) => r[`FOption${l}`]).map((l) => ({ FTag: l, FOption: r[`FOption${l}`] })),
    })),
  };
}

function preview(holder, file) {
  const doc = asStudentDoc(file);
  clear(holder).append(el("h2", { text: t("pePreviewTitle"), tabindex: "-1" }),
    el("h3", { text: t("examTitle", doc.FPaperName) }),
    el("form", { class: "pe-preview-form", onsubmit: (e) => e.preventDefault() },
      doc.QuestionData.map((q, i) => questionField(q, i))));
  holder.hidden = false;
  holder.querySelector("h2").focus();
}

// ---- the list ----

async function showList() {
  paper = null;
  clear(root).append(
    el("h1", { text: t("pePapersTitle") }),
    el("p", { class: "hint", text: t("pePapersIntro") }),
    el("p", { id: "pe-status", class: "status", role: "status", "aria-live": "polite" }),
    el("div", { class: "pe-row" },
      el("button", { type: "button", id: "pe-new", text: t("peNewPaper"), onclick: () => edit(null) }),
      el("button", { type: "button", id: "pe-import", class: "small", text: t("peImportFile"), onclick: showImport })),
    el("div", { id: "pe-list" }),
    el("dialog", { id: "pe-confirm-delete", "aria-labelledby": "pe-confirm-text" },
      el("p", { id: "pe-confirm-text", text: t("peDeleteConfirm") }),
      el("form", { method: "dialog", class: "buttons" },
        el("button", { value: "yes", class: "danger", id: "pe-delete-yes", text: t("peDeleteYes") }),
        el("button", { value: "no", class: "small", autofocus: true, text: t("peKeep") }))),
  );
  try {
    const papers = (await call("/Paper/List")).resultData || [];
    if (!root) return;  // the teacher went to another section meanwhile
    const holder = root.querySelector("#pe-list");
    if (papers.length === 0) return holder.append(el("p", { text: t("noPapers") }));
    holder.append(table(null, [t("peColName"), t("peColQuestions"), t("peColMinutes"), t("peColExams"), t("colActions")],
      papers.map((p) => ({
        attrs: { dataset: { paper: p.FID } },
        cells: [p.FName, String(p.FQuestionCount), String(p.FTime), String(p.FRecordCount),
          el("span", { class: "pe-row" },
            el("button", { type: "button", class: "small", "aria-label": t("peEdit", p.FName), text: t("peEditButton"),
                           dataset: { act: "edit" }, onclick: () => edit(p.FID) }),
            el("button", { type: "button", class: "small", "aria-label": t("peDuplicate", p.FName),
                           text: t("peDuplicateButton"), dataset: { act: "duplicate" }, onclick: () => duplicate(p.FID) }),
            el("button", { type: "button", class: "small", "aria-label": t("peDelete", p.FName), text: t("peDeleteButton"),
                           dataset: { act: "delete" }, onclick: () => remove(p.FID) }),
            exportPicker(p))],
      })), { id: "pe-papers" }));
  } catch (e) {
    failed(e);
  }
}

function exportPicker(p) {
  const select = el("select", { "aria-label": t("peExportAs") },
    el("option", { value: "gift", text: t("peFormatGift") }),
    el("option", { value: "xml", text: t("peFormatXml") }),
    el("option", { value: "json", text: t("peFormatJson") }));
  return el("span", { class: "pe-row" }, select,
    el("button", { type: "button", class: "small", "aria-label": t("peExport", p.FName), text: t("peExportButton"),
                   dataset: { act: "export" },
                   onclick: async () => {
                     try {
                       const file = await download("/Paper/Export", `paperid=${p.FID}&format=${select.value}`);
                       saveBlob(file.blob, file.name);
                     } catch (e) {
                       failed(e);
                     }
                   } }));
}

async function load(id) {
  const data = (await call("/Paper/Get", `paperid=${id}`)).resultData;
  return { ...data.paper, records: data.records, questions: data.paper.questions.map(fromRow) };
}

async function duplicate(id) {
  try {
    paper = await load(id);
    paper.FName = t("peCopyOf", paper.FName);
    await call("/Paper/Create", JSON.stringify(toFile(newPaperId(paper.FName))));
    await showList();
    status(t("peSaved"));
  } catch (e) {
    failed(e, "peSaveFailed");
  }
}

async function remove(id) {
  if (!(await confirmed(root.querySelector("#pe-confirm-delete")))) return;
  try {
    await call("/Paper/Delete", `paperid=${id}`);
    await showList();
    status(t("peDeleted"));
  } catch (e) {
    failed(e);
  }
}

// ---- the editor ----

async function edit(id) {
  try {
    paper = id ? await load(id) : { FID: "", FName: "", FTime: 20, FType: "test", records: 0, questions: [blankQuestion()] };
  } catch (e) {
    return failed(e);
  }
  renderEditor();
}

function renderEditor() {
  if (!root) return;
  const stored = Boolean(paper.FID);
  const inUse = paper.records > 0;
  const nameInput = el("input", { id: "pe-name", value: paper.FName, required: true,
                                  oninput: (e) => { paper.FName = e.target.value; } });
  const minutesInput = el("input", { id: "pe-minutes", type: "number", min: "1", value: String(paper.FTime),
                                     oninput: (e) => { paper.FTime = Number(e.target.value); } });
  clear(root).append(...[
    el("h1", { text: stored ? t("peEditTitle", paper.FName) : t("peNewTitle"), tabindex: "-1", id: "pe-title" }),
    el("p", { id: "pe-status", class: "status", role: "status", "aria-live": "polite" }),
    inUse ? el("p", { id: "pe-in-use", class: "status warn", text: t("peInUse") }) : null,
    el("div", { class: "pe-row" },
      el("label", { for: "pe-name", text: t("peName") }), nameInput,
      el("label", { for: "pe-minutes", text: t("peMinutes") }), minutesInput),
    el("div", { id: "pe-questions" }, paper.questions.map(questionEditor)),
    el("div", { class: "pe-row" },
      el("button", { type: "button", id: "pe-add", class: "small", text: t("peAddQuestion"),
                     onclick: () => { paper.questions.push(blankQuestion()); renderEditor();
                                      root.querySelector(`#pe-text-${paper.questions.length - 1}`).focus(); } })),
    el("div", { class: "pe-row" },
      el("button", { type: "button", id: "pe-preview", class: "small", text: t("pePreview"),
                     onclick: () => preview(root.querySelector("#pe-preview-area"), toFile(paper.FID || "preview")) }),
      stored && !inUse ? el("button", { type: "button", id: "pe-save", text: t("peSave"), onclick: () => save(false) }) : null,
      !stored ? el("button", { type: "button", id: "pe-save", text: t("peSave"), onclick: () => save(true) }) : null,
      stored ? el("button", { type: "button", id: "pe-save-new", class: inUse ? "" : "small", text: t("peSaveAsNew"),
                              onclick: () => save(true) }) : null,
      el("button", { type: "button", id: "pe-back", class: "small", text: t("peBack"), onclick: showList })),
    el("section", { id: "pe-preview-area", class: "pe-preview", hidden: true }),
  ].filter(Boolean));
}

function questionEditor(q, i) {
  const n = i + 1;
  const redraw = () => {
    const node = root.querySelector(`[data-question="${i}"]`);
    node.replaceWith(questionEditor(q, i));
  };
  const kind = el("select", { id: `pe-kind-${i}`,
                              onchange: (e) => { q.kind = e.target.value; q.answer = ""; redraw(); } },
    KINDS.map((k) => el("option", { value: k, text: t(KIND_TEXT[k]), selected: q.kind === k })));
  const body = [];
  if (q.kind === "single" || q.kind === "multiple") {
    const type = q.kind === "multiple" ? "checkbox" : "radio";
    for (let k = 0; k < q.count; k++) {
      const letter = LETTERS[k];
      body.push(el("div", { class: "pe-option" },
        el("input", { type, name: `pe-right-${i}`, value: letter, id: `pe-right-${i}-${letter}`,
                      "aria-label": t("peRight", letter), checked: q.answer.includes(letter),
                      onchange: () => {
                        const boxes = root.querySelectorAll(`[name="pe-right-${i}"]`);
                        q.answer = [...boxes].filter((b) => b.checked).map((b) => b.value).join("");
                      } }),
        el("label", { for: `pe-option-${i}-${letter}`, text: `${letter}.` }),
        el("input", { type: "text", id: `pe-option-${i}-${letter}`, value: q.options[k],
                      "aria-label": t("peOption", letter), oninput: (e) => { q.options[k] = e.target.value; } })));
    }
    if (q.count < LETTERS.length)
      body.push(el("button", { type: "button", class: "small", id: `pe-add-option-${i}`, text: t("peAddOption"),
                               onclick: () => { q.count += 1; redraw();
                                                root.querySelector(`#pe-option-${i}-${LETTERS[q.count - 1]}`).focus(); } }));
  } else if (q.kind === "truefalse") {
    for (const [letter, key] of [["A", "peTrue"], ["B", "peFalse"]])
      body.push(el("label", { class: "option" },
        el("input", { type: "radio", name: `pe-right-${i}`, value: letter, id: `pe-right-${i}-${letter}`,
                      checked: q.answer === letter, onchange: () => { q.answer = letter; } }), ` ${t(key)}`));
  } else {
    body.push(el("div", { class: "pe-row" },
      el("label", { for: `pe-expected-${i}`, text: t("peExpected") }),
      el("input", { id: `pe-expected-${i}`, value: q.answer, oninput: (e) => { q.answer = e.target.value; } })));
  }
  const move = (to) => {
    const [item] = paper.questions.splice(i, 1);
    paper.questions.splice(to, 0, item);
    renderEditor();
  };
  return el("fieldset", { class: "pe-question", dataset: { question: String(i) } },
    el("legend", { text: t("peQuestionTitle", n) }),
    el("label", { for: `pe-text-${i}`, text: t("peText") }),
    el("textarea", { id: `pe-text-${i}`, rows: "3", oninput: (e) => { q.FSubject = e.target.value; } }, q.FSubject),
    el("div", { class: "pe-row" },
      el("label", { for: `pe-kind-${i}`, text: t("peKind") }), kind,
      el("label", { for: `pe-points-${i}`, text: t("pePoints") }),
      el("input", { id: `pe-points-${i}`, type: "number", step: "1", value: String(q.FScore),
                    oninput: (e) => { q.FScore = Number(e.target.value); } })),
    body,
    el("div", { class: "pe-row" },
      el("button", { type: "button", class: "small", "aria-label": t("peUp", n), text: "↑", disabled: i === 0,
                     onclick: () => move(i - 1) }),
      el("button", { type: "button", class: "small", "aria-label": t("peDown", n), text: "↓",
                     disabled: i === paper.questions.length - 1, onclick: () => move(i + 1) }),
      el("button", { type: "button", class: "small", "aria-label": t("peRemove", n), text: "✕",
                     onclick: () => { paper.questions.splice(i, 1); renderEditor(); } })));
}

async function save(asNew) {
  if (paper.questions.length === 0) return status(t("peNoQuestions"), "error");
  const id = asNew ? newPaperId(paper.FName) : paper.FID;
  const buttons = root.querySelectorAll("#pe-save, #pe-save-new");
  buttons.forEach((b) => { b.disabled = true; });  // one save per click, however fast the clicks
  try {
    await call(asNew ? "/Paper/Create" : "/Paper/Save", JSON.stringify(toFile(id)));
    paper = await load(id);
    renderEditor();
    status(t("peSaved"));
  } catch (e) {
    buttons.forEach((b) => { b.disabled = false; });
    failed(e, "peSaveFailed");
  }
}

// ---- importing a question file ----

function formatOf(name, chosen) {
  if (chosen) return chosen;
  const ext = (name.split(".").pop() || "").toLowerCase();
  return { gift: "gift", txt: "aiken", xml: "xml", json: "json" }[ext] || "gift";
}

function showImport() {
  const fileInput = el("input", { type: "file", id: "pe-file", accept: ".gift,.txt,.xml,.json" });
  const format = el("select", { id: "pe-format" },
    el("option", { value: "", text: t("peFormatAuto") }),
    el("option", { value: "gift", text: t("peFormatGift") }),
    el("option", { value: "aiken", text: t("peFormatAiken") }),
    el("option", { value: "xml", text: t("peFormatXml") }),
    el("option", { value: "json", text: t("peFormatJson") }));
  // A JSON paper has its own name and minutes: they are replaced only when typed here.
  const touched = new Set();
  const name = el("input", { id: "pe-import-name", oninput: () => touched.add("name") });
  const minutes = el("input", { id: "pe-import-minutes", type: "number", min: "1", value: "20",
                                oninput: () => touched.add("minutes") });
  fileInput.addEventListener("change", () => {
    const f = fileInput.files[0];
    if (f && !name.value) name.value = f.name.replace(/\.[^.]*$/, "");
  });
  clear(root).append(
    el("h1", { text: t("peImportFile"), tabindex: "-1" }),
    el("p", { id: "pe-status", class: "status", role: "status", "aria-live": "polite" }),
    el("div", { class: "pe-row" }, el("label", { for: "pe-file", text: t("peFile") }), fileChooser(fileInput),
      el("label", { for: "pe-format", text: t("peFormat") }), format),
    el("div", { class: "pe-row" }, el("label", { for: "pe-import-name", text: t("peName") }), name,
      el("label", { for: "pe-import-minutes", text: t("peMinutes") }), minutes),
    el("div", { class: "pe-row" },
      el("button", { type: "button", id: "pe-show-preview", text: t("peShowPreview"), onclick: () => send(false) }),
      el("button", { type: "button", id: "pe-back", class: "small", text: t("peBack"), onclick: showList })),
    el("section", { id: "pe-import-result" }),
  );

  async function send(store) {
    const f = fileInput.files[0];
    if (!f) return status(t("peChooseFile"), "error");
    const kind = formatOf(f.name, format.value);
    const own = (field) => kind === "json" && !touched.has(field);
    const body = JSON.stringify({ format: kind, name: own("name") ? "" : name.value.trim(),
                                  minutes: own("minutes") ? 0 : Math.trunc(Number(minutes.value) || 0), store,
                                  file: await f.text() });
    if (new TextEncoder().encode(body).length > MAX_REQUEST - HEADER_ROOM) return status(t("peTooLarge"), "error");
    try {
      const answer = await call("/Paper/Import", body);
      const data = answer.resultData;
      if (store) {
        await showList();
        return status(t("peImported", data.paper.FName));
      }
      showImportPreview(data, () => send(true));
    } catch (e) {
      clear(root.querySelector("#pe-import-result"));
      failed(e, "peImportFailed");
    }
  }
}

function showImportPreview(data, importIt) {
  if (!root) return;
  const holder = clear(root.querySelector("#pe-import-result"));
  const count = data.paper.questions.length;
  status(t("peWillImport", count));
  holder.append(...[
    el("h2", { text: t("peSkippedTitle") }),
    data.skipped.length === 0 ? el("p", { text: t("peNothingSkipped") })
      : table(null, [t("peColWhere"), t("peColKind"), t("peColTitle"), t("peColWhy")],
              data.skipped.map((s) => [s.where, s.kind, s.title, s.why]), { id: "pe-skipped" }),
    data.notes.length ? el("h2", { text: t("peNotesTitle") }) : null,
    data.notes.length ? el("ul", { id: "pe-notes" }, data.notes.map((n) => el("li", { text: n }))) : null,
    el("div", { class: "pe-row" },
      el("button", { type: "button", id: "pe-import-now", text: t("peImportNow", count),
                     onclick: (e) => { e.target.disabled = true; importIt(); } })),
    el("section", { id: "pe-import-preview", class: "pe-preview" }),
  ].filter(Boolean));
  const file = data.paper;
  preview(holder.querySelector("#pe-import-preview"), file);
}

export function show(main) {
  root = main;
  showList();
}

export function hide() {
  root = null;
  paper = null;
}
