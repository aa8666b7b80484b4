// Sending a file from the console: to the students the classroom's scope
// names, or to one student by dropping the file on that student's row. The
// file goes up as the body of one request (the server writes it to disk as
// it comes), with XMLHttpRequest so that its progress can be shown; the
// server queues it to each recipient as a tablet's upload is queued.
import { filesGone, idList, names, onServerChange, session } from "./api.js";
import { formatNumber, formatTime, t } from "./texts.js";
import { clear, el, fileChooser, say, table } from "./dom.js";

// What was sent is kept with the tab, so a reload keeps the lesson's list.
const sentKey = () => `mervane.sent.${session()?.id ?? ""}`;
let root = null;
let busy = false;

function loadSent() {
  try {
    const list = JSON.parse(sessionStorage.getItem(sentKey()) || "[]");
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

function remember(entry) {
  const list = loadSent();
  list.push(entry);
  sessionStorage.setItem(sentKey(), JSON.stringify(list));
}

// What a restart emptied from the server is marked, to be sent again.
async function checkSent() {
  const gone = new Set(await filesGone(loadSent().filter((f) => f.fileurl && !f.gone).map((f) => f.fileurl)));
  if (gone.size === 0) return;
  const list = loadSent();
  for (const f of list) if (gone.has(f.fileurl)) f.gone = true;
  sessionStorage.setItem(sentKey(), JSON.stringify(list));
  renderSent();
}
onServerChange((up) => up && checkSent());

function whoList(ids) {
  return ids.length ? ids.map((id) => names.get(id) || id).join(", ") : t("nobody");
}

function renderSent() {
  if (!root) return;
  const holder = clear(root.querySelector("#sent-files"));
  const list = loadSent();
  if (list.length === 0) return holder.append(el("p", { text: t("noSentFiles") }));
  holder.append(table(t("sentFilesTitle"), [t("colFile"), t("colSize"), t("colRecipients"), t("colSentAt"), t("colFileState")],
    list.slice().reverse().map((f) => ({
      attrs: { dataset: { file: f.name, gone: f.gone ? "1" : "0" }, class: f.gone ? "gone" : "" },
      cells: [f.name, t("fileSize", formatNumber(Math.ceil(f.size / 1024))), whoList(f.recipients),
              formatTime(new Date(f.at)), f.gone ? t("sentFileGone") : t("yes")],
    })), { id: "sent-table" }));
}

// The server's refusals in the words of the page.
function failureText(message) {
  if (/disk space|cannot write the file/.test(message)) return t("sendNoSpace");
  if (/invalid parameter/.test(message)) return t("sendRefused");
  return t("sendFailed", message);
}

function upload(file, ids, onProgress) {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    const query = `userlist=${encodeURIComponent(idList(ids))}&name=${encodeURIComponent(file.name)}`;
    xhr.open("POST", `/api/Upload/WebFile?${query}`);
    xhr.setRequestHeader("NET", "web");
    xhr.setRequestHeader("USERID", session()?.id ?? "");
    xhr.setRequestHeader("Content-Type", "application/octet-stream");
    xhr.responseType = "json";
    xhr.upload.onprogress = (e) => { if (e.lengthComputable) onProgress(e.loaded / e.total); };
    xhr.onload = () => {
      const envelope = xhr.response;
      if (xhr.status !== 200 || !envelope) return reject(new Error(`HTTP ${xhr.status}`));
      if (envelope.resultCode !== "1") return reject(new Error(envelope.resultMsg));
      resolve(envelope.resultData);
    };
    xhr.onerror = () => reject(new Error(t("networkError")));
    xhr.send(file);
  });
}

export async function send(file, ids) {
  const status = root.querySelector("#send-status");
  const bar = root.querySelector("#send-progress");
  if (!file) return say(status, t("noFileChosen"), "error");
  if (ids.length === 0) return say(status, t("nothingSelected"), "error");
  if (busy) return;
  busy = true;
  const button = root.querySelector("#send-file");
  button.disabled = true;
  bar.hidden = false;
  bar.value = 0;
  bar.dataset.percent = "0";
  say(status, t("sendingFile", file.name));
  try {
    const sent = await upload(file, ids, (part) => {
      bar.value = part;
      bar.dataset.percent = String(Math.round(part * 100));
    });
    bar.value = 1;
    remember({ name: sent.filename, size: sent.size, recipients: sent.recipients, at: Date.now(), fileurl: sent.fileurl });
    renderSent();
    say(status, sent.recipients.length ? t("fileSent", sent.filename, whoList(sent.recipients))
                                       : t("fileReachedNobody", sent.filename), sent.recipients.length ? "info" : "error");
  } catch (e) {
    bar.hidden = true;  // nothing of it was kept
    say(status, failureText(e.message), "error");
  } finally {
    busy = false;
    if (root) root.querySelector("#send-file").disabled = false;
  }
}

// A file dropped on a row goes to that row's student alone.
// A student's row of the table or tile of the tiles.
const ROWS = "tr[data-user], li.tile[data-user]";

export function dropOnRows(holder) {
  holder.addEventListener("dragover", (e) => {
    if (e.target.closest(ROWS)) e.preventDefault();
  });
  holder.addEventListener("drop", (e) => {
    const row = e.target.closest(ROWS);
    if (!row || !e.dataTransfer.files.length) return;
    e.preventDefault();
    send(e.dataTransfer.files[0], [row.dataset.user]);
  });
}

// The console's panel; targets() gives the ids the classroom's scope names.
export function panel(targets) {
  const input = el("input", { type: "file", id: "send-file-input" });
  const zone = el("div", { class: "drop-zone", id: "send-drop" }, el("label", { for: "send-file-input", text: t("chooseFile") }),
    fileChooser(input), el("span", { text: t("dropFileHere") }));
  zone.addEventListener("dragover", (e) => e.preventDefault());
  zone.addEventListener("drop", (e) => {
    e.preventDefault();
    if (e.dataTransfer.files.length) send(e.dataTransfer.files[0], targets());
  });
  root = el("section", { class: "panel", id: "send-file-panel", "aria-labelledby": "send-file-title" },
    el("h2", { id: "send-file-title", text: t("sendFileTitle") }),
    el("p", { text: t("sendFileIntro") }),
    zone,
    el("button", { type: "button", id: "send-file", text: t("sendFile"), onclick: () => send(input.files[0], targets()) }),
    el("progress", { id: "send-progress", max: "1", value: "0", hidden: true, "aria-label": t("uploadProgress") }),
    el("p", { id: "send-status", class: "status", role: "status", "aria-live": "polite" }),
    el("div", { id: "sent-files" }));
  renderSent();
  checkSent();
  return root;
}

export function hide() {
  root = null;
}
