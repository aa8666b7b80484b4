// The teacher's short messages. The console sends one to the students the
// classroom's scope names and is told who got it (pages only: tablets do not
// know the kind) and who did not; each student page shows it until the
// student closes it, and then tells the teacher's page, which marks it read.
import { call, idList, names, session } from "./api.js";
import { t } from "./texts.js";
import { clear, el, say, table } from "./dom.js";

const MAX_CHARS = 500;
const READ_KIND = "teacher_message_read";
let root = null;

function decodeForm(text) {
  return decodeURIComponent(String(text).replace(/\+/g, " "));
}

// Kept with the tab: a reload keeps what was sent and who has read it.
const sentKey = () => `mervane.messages.${session()?.id ?? ""}`;
const shownKey = () => `mervane.inbox.${session()?.id ?? ""}`;

function load(key) {
  try {
    const list = JSON.parse(sessionStorage.getItem(key) || "[]");
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

function store(key, list) {
  sessionStorage.setItem(key, JSON.stringify(list));
}

function whoList(ids) {
  return ids.length ? ids.map((id) => names.get(id) || id).join(", ") : t("nobody");
}

// ---- the console ----

function renderSent() {
  if (!root) return;
  const holder = clear(root.querySelector("#sent-messages"));
  const list = load(sentKey());
  if (list.length === 0) return holder.append(el("p", { text: t("noMessages") }));
  holder.append(table(t("messagesTitle"), [t("colMessage"), t("colReadBy"), t("colUnread"), t("colNotReached")],
    list.slice().reverse().map((m) => ({
      attrs: { dataset: { message: m.id } },
      cells: [
        m.text,
        el("span", { dataset: { read: m.read.join(",") }, text: whoList(m.read) }),
        whoList(m.reached.filter((id) => !m.read.includes(id))),
        el("span", { dataset: { tablets: m.tablets.join(",") }, text: whoList([...m.tablets, ...m.offline]) }),
      ],
    })), { id: "messages-table" }));
}

async function sendMessage(targets) {
  const status = root.querySelector("#message-status");
  const box = root.querySelector("#message-text");
  const text = box.value.trim();
  if (!text) return say(status, t("noMessageText"), "error");
  const ids = targets();
  if (ids.length === 0) return say(status, t("nothingSelected"), "error");
  try {
    const answer = await call("/Pad/TeacherMessage", `userlist=${encodeURIComponent(idList(ids))}&text=${encodeURIComponent(text)}`);
    const d = answer.resultData;
    const list = load(sentKey());
    list.push({ id: d.id, text, reached: d.reached, tablets: d.tablets, offline: d.offline, read: [] });
    store(sentKey(), list);
    box.value = "";
    const parts = [t("messageSent", whoList(d.reached))];
    if (d.tablets.length) parts.push(t("messageTablets", whoList(d.tablets)));
    if (d.offline.length) parts.push(t("messageOffline", whoList(d.offline)));
    say(status, parts.join(" "), d.tablets.length || d.offline.length ? "error" : "info");
    renderSent();
  } catch (e) {
    say(status, t("actionFailed", e.message), "error");
  }
}

// A command from the console's queue: true when it was a student's word that
// a message was read (taken here, not a notice).
export function receipt(cmd) {
  if (cmd.FOrderType !== READ_KIND) return false;
  const id = decodeForm(cmd.FOrderContent);
  const list = load(sentKey());
  const m = list.find((x) => x.id === id);
  if (m && !m.read.includes(cmd.FFromUser)) {
    m.read.push(cmd.FFromUser);
    store(sentKey(), list);
    renderSent();
  }
  return true;
}

export function panel(targets) {
  root = el("section", { class: "panel", id: "message-panel", "aria-labelledby": "message-title" },
    el("h2", { id: "message-title", text: t("messageTitle") }),
    el("label", { for: "message-text", text: t("messageLabel") }),
    el("textarea", { id: "message-text", rows: "2", maxlength: String(MAX_CHARS) }),
    el("button", { type: "button", id: "send-message", text: t("sendMessage"), onclick: () => sendMessage(targets) }),
    el("p", { id: "message-status", class: "status", role: "status", "aria-live": "polite" }),
    el("div", { id: "sent-messages" }));
  renderSent();
  return root;
}

export function hide() {
  root = null;
}

// ---- the student page ----

function renderInbox() {
  let holder = document.getElementById("teacher-messages");
  if (!holder) {
    holder = el("section", { id: "teacher-messages", class: "teacher-messages", "aria-live": "assertive" });
    document.getElementById("main").prepend(holder);
  }
  clear(holder);
  for (const m of load(shownKey())) {
    holder.append(el("div", { class: "teacher-message", role: "alert", dataset: { message: m.id } },
      el("h2", { text: t("messageFromTeacher") }),
      el("p", { class: "message-text", text: m.text }),
      el("button", { type: "button", class: "small", dataset: { close: m.id }, text: t("closeMessage"),
                     onclick: () => closeMessage(m) })));
  }
}

async function closeMessage(m) {
  store(shownKey(), load(shownKey()).filter((x) => x.id !== m.id));
  renderInbox();
  const word = JSON.stringify([{ userid: m.from, msg: m.id, type: READ_KIND }]);
  try {
    await call("/Pad/QA", `qa=${word}`);
  } catch {
    // The teacher's page may be gone; the message is closed here either way.
  }
}

// The student page's handler of a teacher_message command.
export function showToStudent(cmd) {
  const content = JSON.parse(decodeForm(cmd.FOrderContent));
  const list = load(shownKey());
  if (!list.some((m) => m.id === content.id)) {
    list.push({ id: content.id, text: content.text, from: cmd.FFromUser });
    store(shownKey(), list);
  }
  renderInbox();
}

// Messages not closed yet stand again after a reload.
export function restoreInbox() {
  if (load(shownKey()).length) renderInbox();
}
