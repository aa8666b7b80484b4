// Files the teacher sent ("sync_file_tea"): listed under their own names and
// fetched through the web download, which answers the bytes themselves.
import { download } from "./api.js";
import { t } from "./texts.js";
import { clear, el, say } from "./dom.js";
import { isNetworkError } from "./student_net.js";

const KEEP = 50;
let key = "";
let list = [];

function load() {
  try {
    const stored = JSON.parse(localStorage.getItem(key) || "[]");
    return Array.isArray(stored) ? stored : [];
  } catch {
    return [];
  }
}

// The content is {"fileurl":…,"filename":…}, form-encoded.
export function parseNotice(content) {
  try {
    const info = JSON.parse(decodeURIComponent(String(content).replace(/\+/g, " ")));
    if (typeof info.fileurl !== "string" || !info.fileurl) return null;
    const name = typeof info.filename === "string" && info.filename ? info.filename : info.fileurl.split("?").pop();
    return { url: info.fileurl, name };
  } catch {
    return null;
  }
}

async function fetchFile(file, status) {
  try {
    const { blob } = await download("/Download/PostFile", file.url);
    const url = URL.createObjectURL(blob);
    const a = el("a", { href: url, download: file.name });
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    say(status, t("fileSaved", file.name));
  } catch (e) {
    say(status, isNetworkError(e) ? t("connectionLost") : t("fileFailed", file.name, e.message), "error");
  }
}

function render() {
  const ul = clear(document.getElementById("file-list"));
  document.getElementById("no-files").hidden = list.length > 0;
  const status = document.getElementById("student-status");
  for (const f of list) {
    ul.append(el("li", { dataset: { file: f.name } },
      el("span", { class: "file-name", text: f.name }),
      el("time", { text: f.at || "" }),
      el("button", { type: "button", class: "small", text: t("downloadFile"), "aria-label": t("downloadNamed", f.name),
                     dataset: { download: f.name }, onclick: () => fetchFile(f, status) })));
  }
}

export function show(userId) {
  key = `mervane.files.${userId}`;
  list = load();
  render();
}

// The same file sent twice is listed once, newest first.
export function add(cmd) {
  const info = parseNotice(cmd.FOrderContent);
  if (!info) return;
  list = [{ ...info, from: cmd.FFromUser, at: cmd.FPostDate }, ...list.filter((f) => f.url !== info.url)].slice(0, KEEP);
  localStorage.setItem(key, JSON.stringify(list));
  render();
  say(document.getElementById("student-status"), t("fileArrived", info.name));
}
