import { pageLanguage, plainError, t } from "./texts.js";

// Small helpers for building the pages' elements without any markup strings,
// so no server text is ever parsed as HTML.
export function el(tag, attrs = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (v === undefined || v === null || v === false) continue;
    if (k === "class") e.className = v;
    else if (k === "text") e.textContent = v;
    else if (k.startsWith("on")) e.addEventListener(k.slice(2), v);
    else if (k === "dataset") Object.assign(e.dataset, v);
    else e.setAttribute(k, v === true ? "" : v);
  }
  for (const c of children.flat()) {
    if (c === null || c === undefined || c === false) continue;
    e.append(c instanceof Node ? c : document.createTextNode(String(c)));
  }
  return e;
}

// A file input in the page's words: the browser's own button and its "No file
// chosen" follow the browser's language, not the page's. The input stays in
// place (labels, drops and tests use it) but out of sight.
export function fileChooser(input) {
  input.classList.add("file-hidden");
  input.tabIndex = -1;
  const name = el("span", { class: "file-name", text: t("fileNotChosen") });
  input.addEventListener("change", () => {
    name.textContent = input.files.length ? input.files[0].name : t("fileNotChosen");
  });
  const button = el("button", { type: "button", class: "small", text: t("pickFile"), onclick: () => input.click() });
  return el("span", { class: "file-chooser" }, input, button, " ", name);
}

// Hands a downloaded file to the browser to save under name.
export function saveBlob(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = el("a", { href: url, download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// Asks with a <dialog> on the page rather than with window.confirm, which
// would stop the page's polls and timers for as long as it is open. True when
// it closes on the button valued "yes"; closed any other way, the answer is no.
export function confirmed(dialog) {
  return new Promise((resolve) => {
    dialog.returnValue = "";
    dialog.addEventListener("close", () => resolve(dialog.returnValue === "yes"), { once: true });
    dialog.showModal();
  });
}

export function clear(node) {
  while (node.firstChild) node.firstChild.remove();
  return node;
}

// A table with a caption, header cells and rows of cells (strings or nodes).
// Each cell carries its column's name, so narrow screens can show rows as cards.
export function table(caption, heads, rows, attrs = {}) {
  return el(
    "div",
    { class: "table-wrap" },
    el(
      "table",
      attrs,
      caption ? el("caption", { text: caption }) : null,
      el("thead", {}, el("tr", {}, heads.map((h) => el("th", { scope: "col", text: h })))),
      el(
        "tbody",
        {},
        rows.map((r) => el("tr", r.attrs || {}, (r.cells || r).map((c, i) => el("td", { "data-label": heads[i] }, c)))),
      ),
    ),
  );
}

// Shows a short message in a live region, so screen readers hear it too.
// With the failure it tells of, what the server said stays in a collapsed line.
export function say(node, text, kind = "info", error = null) {
  node.textContent = text;
  node.className = `status ${kind}`;
  if (error) rawLine(node, plainError(error).raw, text);
}

function rawLine(node, raw, shown) {
  if (!raw || shown.includes(raw)) return;
  node.append(" ", el("details", { class: "raw" }, el("summary", { text: t("rawDetails") }),
    el("code", { dir: "auto", text: raw })));
}

// A failure in plain words, with what the server said in a collapsed line
// for whoever has to find out more.
export function sayError(node, e, lead = "") {
  const { text } = plainError(e);
  say(node, lead ? `${lead} ${text}` : text, "error", e);
}

// The charts' library, fetched the first time a chart is drawn: it is most of
// the console's weight, and the classroom never needs it.
let chartLoading = null;
export function chartLibrary() {
  if (globalThis.Chart) return Promise.resolve(globalThis.Chart);
  chartLoading ??= new Promise((resolve) => {
    const script = document.createElement("script");
    script.src = new URL("chart.js", import.meta.url).href;
    script.onload = () => {
      if (globalThis.Chart) globalThis.Chart.defaults.locale = pageLanguage();  // the axes' numbers
      resolve(globalThis.Chart || null);
    };
    script.onerror = () => {
      chartLoading = null;  // tried again with the next chart
      resolve(null);
    };
    document.head.append(script);
  });
  return chartLoading;
}
