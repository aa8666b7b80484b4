// The console's exam tools: who takes an exam and for how long, more time
// while it runs, one student's paper, the item analysis and regrading.
import { call } from "./api.js";
import { t } from "./texts.js";
import { chartLibrary, clear, el, say, table } from "./dom.js";

const isStudentRole = (role) => String(role || "").trim().toLowerCase() === "student";

// Beside the start button: every online student, or those of them ticked.
export function studentPicker() {
  const list = el("div", { id: "pick-students", class: "picker", hidden: true }, el("p", { text: t("loading") }));
  const loadStudents = async () => {
    try {
      const online = ((await call("/ClassList/List")).resultData || [])
        .filter((a) => isStudentRole(a.FRole) && a.FIsOnline);
      clear(list).append(online.length === 0 ? el("p", { text: t("noStudents") }) :
        el("ul", { class: "options" }, online.map((a) => el("li", {},
          el("label", {}, el("input", { type: "checkbox", value: a.FUserId, checked: true, dataset: { user: a.FUserId } }),
             " ", `${a.FUserName || a.FUserId} (${a.FUserId})`)))));
    } catch (e) {
      clear(list).append(el("p", { class: "status error", text: t("actionFailed", e.message) }));
    }
  };
  const choose = (chosen) => {
    list.hidden = !chosen;
    if (chosen && !list.dataset.loaded) {
      list.dataset.loaded = "1";
      loadStudents();
    }
  };
  return el("fieldset", { class: "start-options" },
    el("legend", { text: t("whoTakesIt") }),
    el("label", {}, el("input", { type: "radio", name: "who", id: "who-all", value: "all", checked: true,
                                  onchange: () => choose(false) }), " ", t("allOnline")),
    el("label", {}, el("input", { type: "radio", name: "who", id: "who-chosen", value: "chosen",
                                  onchange: () => choose(true) }), " ", t("chosenStudents")),
    list);
}

// The ids ticked, or null for every online student; throws when the choice is empty.
export function chosenStudents(holder) {
  if (!holder.querySelector("#who-chosen")?.checked) return null;
  const ids = [...holder.querySelectorAll("#pick-students input:checked")].map((i) => i.value);
  if (ids.length === 0) throw new Error(t("chooseStudents"));
  return ids;
}

// Beside a running exam's progress: more minutes for everyone or one student.
export async function showExtend(holder, record) {
  const out = el("p", { class: "status", role: "status" });
  const who = el("select", { id: "extend-who" }, el("option", { value: "", text: t("everyone") }));
  const minutes = el("input", { id: "extend-minutes", type: "number", min: "1", max: "600", value: "5" });
  clear(holder).append(el("form", { class: "inline", id: "extend-form", onsubmit: async (e) => {
    e.preventDefault();
    try {
      const answer = await call("/Exam/Extend",
        JSON.stringify({ recordid: record.FID, minutes: Number(minutes.value), studentid: who.value }));
      say(out, t("extended", minutes.value, answer.resultData.papers, answer.resultData.FEndTime), "ok");
    } catch (err) {
      say(out, t("actionFailed", err.message), "error");
    }
  } },
    el("label", {}, t("extendBy"), " ", minutes), el("label", {}, t("extendFor"), " ", who),
    el("button", { type: "submit", id: "extend-exam", text: t("extendExam") })), out);
  try {
    const papers = (await call("/Exam/GetExamUserByRecordId", `recordid=${record.FID}`)).resultData || [];
    who.append(...papers.filter((p) => !p.FIsPost).map((p) => el("option", { value: p.FStudentID, text: p.FStudentID })));
  } catch {
    // Everyone can still be given more time.
  }
}

// A student's paper: each question with the answer given, the key and the points.
export async function showPaper(holder, doc) {
  const box = clear(holder);
  try {
    const paper = (await call("/Exam/StudentAnswers", JSON.stringify({ paperid: doc.FID }))).resultData;
    const optionText = (q, answer) => (q.OptionsData || []).filter((o) => String(answer || "").includes(o.FTag))
      .map((o) => `${o.FTag}. ${o.FOption}`).join("; ") || answer || "";
    box.append(
      el("h2", { id: "student-paper-title", tabindex: "-1",
                 text: t("studentPaperOf", paper.FStudentID, paper.FStudentScore, paper.FTotalScore) }),
      el("ol", { id: "student-paper", class: "student-paper" }, (paper.QuestionData || []).map((q) => {
        const right = q.FStudentAnswer !== "" && q.FStudentAnswer === q.FAnswer;
        return el("li", { dataset: { question: q.FQsID, right: right ? "1" : "0" }, class: right ? "right" : "wrong" },
          el("p", { class: "subject", dir: "auto", text: q.FSubject }),
          q.OptionsData && q.OptionsData.length ? el("ul", { class: "options" },
            q.OptionsData.map((o) => el("li", { dir: "auto", text: `${o.FTag}. ${o.FOption}` }))) : null,
          el("dl", {},
            el("dt", { text: t("answerGiven") }), el("dd", { class: "given", dir: "auto",
              text: q.FStudentAnswer ? optionText(q, q.FStudentAnswer) : t("noAnswer") }),
            el("dt", { text: t("answerKey") }), el("dd", { class: "key", dir: "auto", text: optionText(q, q.FAnswer) }),
            el("dt", { text: t("pointsLabel") }), el("dd", { class: "points", text: `${q.FStudentScore} / ${q.FScore}` })));
      })));
    box.querySelector("#student-paper-title").focus();
  } catch (e) {
    box.append(el("p", { class: "status error", text: t("actionFailed", e.message) }));
  }
}

const permille = (v) => (v === null || v === undefined ? "–" : (v / 1000).toFixed(2));

// Per question: a chart of the options chosen, facility, discrimination, and
// the form that regrades it. charts collects the charts for the caller to drop.
export async function itemAnalysis(holder, record, charts, onRegraded) {
  const box = clear(holder);
  try {
    const items = (await call("/Exam/ItemAnalysis", JSON.stringify({ recordid: record.FID }))).resultData || [];
    box.append(el("h2", { text: t("itemAnalysisTitle") }));
    const rows = items.map((q, i) => {
      const canvas = el("canvas", { role: "img", "aria-label": t("chosenChart", i + 1), dataset: { question: q.FQsID } });
      const key = el("input", { value: q.FAnswer, class: "regrade-key", "aria-label": t("answerKey") });
      const points = el("input", { type: "number", value: String(q.FScore), class: "regrade-points",
                                   "aria-label": t("pointsLabel") });
      const form = el("form", { class: "inline regrade", dataset: { question: q.FQsID }, onsubmit: async (e) => {
        e.preventDefault();
        try {
          await call("/Exam/Regrade", JSON.stringify({ recordid: record.FID, questionid: q.FQsID,
                                                      answer: key.value.trim(), score: Number(points.value) }));
          if (onRegraded) onRegraded(t("regraded", i + 1));
        } catch (err) {
          say(box.querySelector("#item-status"), t("actionFailed", err.message), "error");
        }
      } }, key, points, el("button", { type: "submit", class: "small", text: t("regrade", i + 1) }));
      const item = el("article", { class: "item", dataset: { question: q.FQsID } },
        el("h3", { dir: "auto", text: `${t("questionLabel", i + 1)}. ${q.FSubject}` }),
        el("p", { class: "item-figures", text: t("itemFigures", permille(q.FacilityPermille),
                                                  permille(q.DiscriminationPermille), q.Papers, q.Blank) }),
        el("div", { class: "chart-box small-chart" }, canvas), form);
      return { item, canvas, q };
    });
    box.append(el("p", { id: "item-status", class: "status", role: "status" }), ...rows.map((r) => r.item));
    const Chart = await chartLibrary();
    if (!Chart || !box.isConnected) return;
    const accent = getComputedStyle(document.documentElement).getPropertyValue("--accent").trim() || "#2563eb";
    for (const { canvas, q } of rows) {
      const tags = (q.OptionsData || []).map((o) => o.FTag);
      if (tags.length === 0) continue;
      charts.push(new Chart(canvas, {
        type: "bar",
        data: { labels: tags, datasets: [{ label: t("chosenAxis"),
          data: tags.map((tag) => q.Chosen[tag.charCodeAt(0) - 65] || 0),
          backgroundColor: tags.map((tag) => (q.FAnswer.includes(tag) ? "#047857" : accent)) }] },
        options: { responsive: true, maintainAspectRatio: false, animation: false,
                   plugins: { legend: { display: false } }, scales: { y: { beginAtZero: true, ticks: { precision: 0 } } } },
      }));
    }
  } catch (e) {
    box.append(el("p", { class: "status error", text: t("actionFailed", e.message) }));
  }
}
